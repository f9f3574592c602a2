/*
 * Turns one finished render into two documents: an HTML page that carries its own style, script
 * and charts, and a JSON text with the full series. Both read the same ReportInput without
 * changing it and get their pauses from speechPauses, so they agree on when pauses are measured.
 * For the page, small helpers choose axis ranges and merge stretches of time into marks, the chart
 * builders fill Chart values and chartSvg draws them, and reportPage puts the sections in order.
 * Chart lines point at the series instead of holding copies, so a series has to outlive the
 * drawing of its chart.
 */
#include "report/report_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/pauses.h"
#include "report/svg_chart.h"
#include "report/web_files.h"

namespace vambrix::report {
namespace {

// Sizes of the snprintf buffers in figure and pauseSection; longer text is cut off at the end, not
// written past it.
constexpr size_t FIGURE_TEXT_MAX = 64;
constexpr size_t PARAGRAPH_TEXT_MAX = 1024;
// Where the ceiling took off less than this, it is not marked as acting.
constexpr double CEILING_ACTED_DB = 0.01;
// The least height of the loudness axis: with its top at -10 it reaches down to -60.
constexpr double LOUDNESS_SPAN_LU = 50.0;
constexpr double LOUDNESS_TOP_MIN = -10.0;
// Room under a file's loudness (or its true peak) on the value axis.
constexpr double QUIET_ROOM_LU = 20.0;
constexpr double TRUE_PEAK_LOW = -30.0;
constexpr double TRUE_PEAK_TOP_MIN = 0.0;
constexpr double GAIN_STEP_DB = 6.0;
constexpr const char* STYLE = "report/report.css";
constexpr const char* SCRIPT = "report/report.js";

// Looks the name up among the embedded files. An unlisted name gives an empty view, and the page
// is then built without that style or script.
std::string_view webFile(std::string_view name) {
    for (const web::EmbeddedFile& file : web::EMBEDDED_FILES)
        if (file.name == name) return file.data;
    return {};
}

std::string figure(double value, const char* unit, int decimals = 1) {
    // NaN has to be tested first: it is not finite either and would come out of the next line as
    // "inf".
    if (std::isnan(value)) return "n/a";
    if (!std::isfinite(value)) return std::string(value < 0 ? "-inf " : "inf ") + unit;
    char text[FIGURE_TEXT_MAX];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
    return text;
}

double seriesSeconds(const std::vector<float>& values, double step) {
    return static_cast<double>(values.size()) * step;
}

float highestFinite(const std::vector<float>& values) {
    // Stays at -inf when the series is empty or has no finite value; axisTop then falls back on
    // its least top.
    float high = -HUGE_VALF;
    for (float v : values)
        if (std::isfinite(v)) high = std::max(high, v);
    return high;
}

// A value axis top rounded up to `step`, at least `least`.
double axisTop(float highest, double step, double least) {
    if (!std::isfinite(highest)) return least;
    // The added 1.0 keeps the curve off the upper edge: with a step of 5, a highest value of -7.2
    // gives a top of -5, and one of exactly -5 gives 0.
    return std::max(least, std::ceil((highest + 1.0) / step) * step);
}

double roundedDown(double value, double step) {
    // Floor goes away from zero for negative values, so the axis gets deeper and not shallower:
    // -43 with a step of 5 gives -45.
    return std::floor(value / step) * step;
}

// Runs of steps where the values exceed `threshold`, each as one mark;
// runs closer than `join` seconds become one.
std::vector<ChartMark> runsOver(const std::vector<float>& values, double step, double threshold,
                                double join, const std::string& what) {
    std::vector<ChartMark> marks;
    for (size_t i = 0; i < values.size(); ++i) {
        // Written as a negation so that a NaN counts as not exceeding the threshold.
        if (!(values[i] > threshold)) continue;
        const double start = static_cast<double>(i) * step, end = start + step;
        // Marks are made in time order, so only the last one can be close enough to grow. With
        // steps of 0.1 s and a join of 0.5 s, steps 3 and 6 over the threshold become one mark
        // from 0.3 to 0.7 s, which includes the quiet steps between them.
        if (!marks.empty() && start - marks.back().end <= join) {
            marks.back().end = end;
            marks.back().amount = std::max(marks.back().amount, static_cast<double>(values[i]));
        } else {
            marks.push_back({start, end, values[i], ""});
        }
    }
    // Titles wait until the runs are complete, because a mark's highest amount can still rise
    // while steps are being joined to it.
    for (ChartMark& mark : marks) mark.title = what + figure(mark.amount, "dB", 2);
    return marks;
}

std::vector<ChartMark> pauseMarks(const std::vector<bool>& pauses, double step, double join) {
    std::vector<float> asValues(pauses.size());
    // Recasts the flags as 1 and 0 so that runsOver, with a threshold of 0.5, can join them by the
    // same rule as the ceiling's marks.
    for (size_t i = 0; i < pauses.size(); ++i) asValues[i] = pauses[i] ? 1.0f : 0.0f;
    std::vector<ChartMark> marks = runsOver(asValues, step, 0.5, join, "");
    for (ChartMark& mark : marks) {
        // The amount left by runsOver is just the flag's 1, not decibels, so it is cleared and the
        // title is built from the joined times.
        mark.amount = 0.0;
        mark.title = "pause from " + clockText(mark.start) + " to " + clockText(mark.end);
    }
    return marks;
}

// The joins of marks closer than one run of steps on the page.
double pageJoin(double seconds) {
    // The time that one bucket of the page covers. It grows with the file: an hour cut into 1000
    // buckets, for example, would join marks up to 3.6 s apart.
    return seconds / static_cast<double>(PAGE_BUCKETS);
}

// What the summary says of the ceiling, counted on the full series and not on the joined marks of
// the chart.
struct CeilingWork {
    size_t stretches = 0;
    double mostDb = 0.0;
    double seconds = 0.0;
};

CeilingWork ceilingWork(const tools::RenderTrace& trace) {
    CeilingWork work;
    bool inside = false;
    for (float db : trace.ceilingReductionDb) {
        const bool acting = db > CEILING_ACTED_DB;
        // A stretch is counted where it begins. Reductions of 0, 0.5, 0.3, 0 and 0.2 dB give two
        // stretches, at most 0.5 dB, over three steps.
        if (acting && !inside) ++work.stretches;
        if (acting) {
            work.mostDb = std::max(work.mostDb, static_cast<double>(db));
            work.seconds += trace.ceilingStepSeconds;
        }
        inside = acting;
    }
    return work;
}

std::string tableRow(const std::string& label, const std::optional<tools::LoudnessFigures>& f) {
    // The label goes into the markup as it is, so it has to be fixed text such as the callers'
    // "input" and "output".
    std::string row = "<tr><th scope=\"row\">" + label + "</th>";
    if (!f) return row + "<td colspan=\"4\">not measured</td></tr>\n";
    // Only the two loudness figures depend on the length; the peaks are shown in either case. The
    // spans keep the row at four cells beside its label, as in the table's head.
    if (f->tooShort)
        row += "<td colspan=\"2\">too short to measure</td>";
    else
        row += "<td>" + figure(f->integratedLufs, "LUFS") + "</td><td>" + figure(f->rangeLu, "LU") +
               "</td>";
    return row + "<td>" + figure(f->truePeakDbtp, "dBTP") + "</td><td>" +
           figure(f->samplePeakDbfs, "dBFS") + "</td></tr>\n";
}

std::string summarySection(const ReportInput& report, const CeilingWork& ceiling) {
    const tools::RenderReport& render = report.render;
    std::string html = "<section id=\"summary\">\n<h2>Summary</h2>\n<table class=\"figures\">\n";
    html +=
        "<thead><tr><th></th><th>integrated</th><th>range</th><th>true peak</th>"
        "<th>sample peak</th></tr></thead>\n<tbody>\n";
    html += tableRow("input", render.input) + tableRow("output", render.output);
    html += "</tbody>\n</table>\n<ul class=\"facts\">\n";
    if (render.target) {
        const tools::TargetOutcome& t = *render.target;
        html += "<li id=\"target\">Target " + figure(t.targetLufs, "LUFS") + ": gain " +
                figure(t.gainDb, "dB", 2);
        // Without a correction pass the line names just the target and the gain, and the reached
        // loudness if there is one.
        if (t.correctionPasses > 0)
            html += ", measured through the ceiling in " + std::to_string(t.correctionPasses) +
                    (t.correctionPasses == 1 ? " pass" : " passes");
        if (t.reachedLufs) html += ", reaching " + figure(*t.reachedLufs, "LUFS", 2);
        html += "</li>\n";
    }
    if (report.settings.ceilingDbtp) {
        html +=
            "<li id=\"ceiling\">True-peak ceiling " + figure(*report.settings.ceilingDbtp, "dBTP");
        // "Never" means that no step went over CEILING_ACTED_DB; smaller reductions are not
        // mentioned.
        if (ceiling.stretches == 0)
            html += ": it never acted";
        else
            html += ": it acted in " + std::to_string(ceiling.stretches) +
                    (ceiling.stretches == 1 ? " place" : " places") + " (" +
                    figure(ceiling.seconds, "s") + " in all), taking off at most " +
                    figure(ceiling.mostDb, "dB", 2);
        html += "</li>\n";
    } else {
        html += "<li id=\"ceiling\">No true-peak ceiling</li>\n";
    }
    const EngineResets& resets = render.engineResets;
    // Shown only when one of the counts is above zero, so an undisturbed render has no such line.
    if (resets.droppedFrames > 0 || resets.bandResets > 0)
        html += "<li>The engine started again " + std::to_string(resets.bandResets) + " times; " +
                std::to_string(resets.droppedFrames) + " frames dropped</li>\n";
    return html + "</ul>\n</section>\n";
}

std::string notesSection(const tools::RenderReport& render) {
    std::string html = "<section id=\"warnings\">\n<h2>Warnings and notes</h2>\n";
    if (render.notes.empty()) return html + "<p class=\"none\">None.</p>\n</section>\n";
    html += "<ul>\n";
    for (const std::string& note : render.notes) {
        // The prefix alone decides the class, and it stays in the text shown. reportJson splits
        // the notes by the same prefix, so the two have to change together.
        const bool warning = note.starts_with("warning: ");
        html += std::string("<li class=\"") + (warning ? "warning" : "note") + "\">" +
                htmlText(note) + "</li>\n";
    }
    return html + "</ul>\n</section>\n";
}

std::string loudnessChart(const ReportInput& report, const std::optional<PauseLevels>& pauses) {
    const tools::RenderTrace& trace = report.trace;
    // The longer of the two series sets the time axis, so neither curve runs past its end.
    const double seconds =
        std::max(seriesSeconds(trace.input.momentaryLufs, trace.input.stepSeconds),
                 seriesSeconds(trace.output.momentaryLufs, trace.output.stepSeconds));
    const float highest = std::max(highestFinite(trace.input.momentaryLufs),
                                   highestFinite(trace.output.momentaryLufs));
    Chart chart{"loudness-chart",
                "Loudness over time, in and out",
                "LUFS",
                seconds,
                0,
                0,
                {},
                {},
                {},
                "",
                ""};
    // High enough for the ceiling too.
    const double least =
        report.settings.ceilingDbtp
            ? std::max(LOUDNESS_TOP_MIN, std::ceil(*report.settings.ceilingDbtp + 1.0))
            : LOUDNESS_TOP_MIN;
    // Has to come before the low end, which is derived from it. A highest value of -8.3 LUFS gives
    // a top of -5 and a first low end of -55; with a ceiling of -1 dBTP the top is at least 0.
    chart.high = axisTop(highest, 5.0, least);
    // Deep enough for a quiet file too: 20 LU under the quieter end.
    chart.low = chart.high - LOUDNESS_SPAN_LU;
    // The low end can only move down here. An output at -48 LUFS asks for -68, rounded down to
    // -70, while one at -16 asks for -40 and leaves -55 as it is. A file without a finite loudness
    // has no say.
    for (const auto& figures : {report.render.input, report.render.output})
        if (figures && std::isfinite(figures->integratedLufs))
            chart.low =
                std::min(chart.low, roundedDown(figures->integratedLufs - QUIET_ROOM_LU, 5.0));
    // The lines take the addresses of the trace's own vectors, each with the step of its series,
    // since input and output need not share one.
    chart.lines = {
        {"input.momentary_lufs", "input, momentary", &trace.input.momentaryLufs,
         trace.input.stepSeconds},
        {"input.short_term_lufs", "input, short-term", &trace.input.shortTermLufs,
         trace.input.stepSeconds},
        {"output.momentary_lufs", "output, momentary", &trace.output.momentaryLufs,
         trace.output.stepSeconds},
        {"output.short_term_lufs", "output, short-term", &trace.output.shortTermLufs,
         trace.output.stepSeconds},
    };
    if (report.settings.targetLufs)
        chart.levels.push_back({"target", "target " + figure(*report.settings.targetLufs, "LUFS"),
                                *report.settings.targetLufs});
    if (report.settings.ceilingDbtp)
        chart.levels.push_back({"ceiling",
                                "ceiling " + figure(*report.settings.ceilingDbtp, "dBTP"),
                                *report.settings.ceilingDbtp});
    // The mark kind and label stay empty without pauses. The flags follow the input's steps, so
    // the input's step length places them in time.
    if (pauses) {
        chart.marks = pauseMarks(pauses->pauseSteps, trace.input.stepSeconds, pageJoin(seconds));
        chart.markKind = "pause";
        chart.markLabel = "pauses";
    }
    return chartSvg(chart, PAGE_BUCKETS);
}

std::string truePeakChart(const ReportInput& report) {
    const tools::RenderTrace& trace = report.trace;
    const double seconds = seriesSeconds(trace.output.truePeakDbtp, trace.output.stepSeconds);
    Chart chart{"true-peak-chart",
                "True peak of the output over time",
                "dBTP",
                seconds,
                TRUE_PEAK_LOW,
                0,
                {},
                {},
                {},
                "ceiling",
                "where the ceiling acted"};
    // The top is 0 dBTP or higher: a peak of 0.4 gives 2, because 1.4 is rounded up to a whole
    // decibel.
    chart.high = axisTop(highestFinite(trace.output.truePeakDbtp), 1.0, TRUE_PEAK_TOP_MIN);
    // A quiet output deepens the axis: a true peak of -15 dBTP gives a low end of -35 in place of
    // -30.
    if (report.render.output && std::isfinite(report.render.output->truePeakDbtp))
        chart.low = std::min(chart.low,
                             roundedDown(report.render.output->truePeakDbtp - QUIET_ROOM_LU, 5.0));
    chart.lines = {{"output.true_peak_dbtp", "output, true peak", &trace.output.truePeakDbtp,
                    trace.output.stepSeconds}};
    if (report.settings.ceilingDbtp)
        chart.levels.push_back({"ceiling",
                                "ceiling " + figure(*report.settings.ceilingDbtp, "dBTP"),
                                *report.settings.ceilingDbtp});
    // Uses the threshold of ceilingWork, so chart and summary agree on what counts as acting. The
    // chart may still show fewer marks than the summary counts places, because near ones are
    // joined here.
    chart.marks = runsOver(trace.ceilingReductionDb, trace.ceilingStepSeconds, CEILING_ACTED_DB,
                           pageJoin(seconds), "the ceiling took off up to ");
    return chartSvg(chart, PAGE_BUCKETS);
}

// Each band's compressor and limiter reductions together, as the band's
// signal met them (gains multiply: decibels add).
std::vector<std::vector<float>> bandReductions(const tools::EngineSeries& engine) {
    // Reductions are positive decibels, so 3 dB from the compressor and 2 dB from the limiter make
    // 5 dB. If one series is longer, its extra steps are left out.
    std::vector<std::vector<float>> bands;
    for (int b = 0; b < tools::TRACED_BANDS; ++b) {
        const auto& compressor = engine.compressorReductionDb[b];
        const auto& limiter = engine.limiterReductionDb[b];
        std::vector<float> sum(std::min(compressor.size(), limiter.size()));
        for (size_t i = 0; i < sum.size(); ++i) sum[i] = compressor[i] + limiter[i];
        bands.push_back(std::move(sum));
    }
    return bands;
}

std::string gainCharts(const ReportInput& report, const std::vector<std::vector<float>>& bands) {
    const tools::EngineSeries& engine = report.trace.engine;
    const double seconds = seriesSeconds(engine.agcGainDb, engine.stepSeconds);
    // Starting from the opposite infinities lets the first value replace both. With an empty
    // series they stay infinite, and the axis keeps its range of -6 to 6 dB.
    float lowestAgc = HUGE_VALF, highestAgc = -HUGE_VALF;
    for (float v : engine.agcGainDb) {
        lowestAgc = std::min(lowestAgc, v);
        highestAgc = std::max(highestAgc, v);
    }
    Chart agc{"agc-chart",
              "AGC gain over time",
              "dB",
              seconds,
              -GAIN_STEP_DB,
              GAIN_STEP_DB,
              {},
              {},
              {},
              "",
              ""};
    if (std::isfinite(lowestAgc)) {
        // Both ends move outwards in steps of 6 dB with 1 dB to spare: gains between -7.5 and 2 dB
        // give an axis from -12 to 6.
        agc.low =
            std::min(-GAIN_STEP_DB, std::floor((lowestAgc - 1.0) / GAIN_STEP_DB) * GAIN_STEP_DB);
        agc.high =
            std::max(GAIN_STEP_DB, std::ceil((highestAgc + 1.0) / GAIN_STEP_DB) * GAIN_STEP_DB);
    }
    agc.lines = {{"engine.agc_gain_db", "AGC gain", &engine.agcGainDb, engine.stepSeconds}};

    // The highest reduction of all the stages sets one common scale. Starting at 0 keeps it finite
    // even when the series are empty; 4.2 dB gives a top of 6, and 5.5 dB one of 12.
    float most = 0.0f;
    for (const auto& band : bands) most = std::max(most, highestFinite(band));
    most = std::max(most, highestFinite(engine.finalLimiterReductionDb));
    most = std::max(most, highestFinite(report.trace.ceilingReductionDb));
    Chart reduction{"reduction-chart",
                    "Gain reduction over time: each band, the final limiter, the ceiling",
                    "dB",
                    seconds,
                    0.0,
                    axisTop(most, GAIN_STEP_DB, GAIN_STEP_DB),
                    {},
                    {},
                    {},
                    "",
                    ""};
    // Indexed by band without a check, so there must be at least TRACED_BANDS names here, lowest
    // band first.
    static constexpr const char* BAND_NAMES[] = {"band 1 (lowest)", "band 2", "band 3", "band 4",
                                                 "band 5 (highest)"};
    // These lines point into `bands`, which belongs to the caller and has to stay alive and
    // unchanged until chartSvg returns.
    for (int b = 0; b < tools::TRACED_BANDS; ++b)
        reduction.lines.push_back({"engine.band_" + std::to_string(b + 1) + "_reduction_db",
                                   BAND_NAMES[b], &bands[static_cast<size_t>(b)],
                                   engine.stepSeconds});
    reduction.lines.push_back({"engine.final_limiter_reduction_db", "final limiter",
                               &engine.finalLimiterReductionDb, engine.stepSeconds});
    // The ceiling's reductions have a step of their own, apart from the engine's. Without a
    // ceiling in the settings the line is left out.
    if (report.settings.ceilingDbtp)
        reduction.lines.push_back({"ceiling.reduction_db", "true-peak ceiling",
                                   &report.trace.ceilingReductionDb,
                                   report.trace.ceilingStepSeconds});
    return chartSvg(agc, PAGE_BUCKETS) + chartSvg(reduction, PAGE_BUCKETS);
}

std::string pauseSection(const std::optional<PauseLevels>& pauses) {
    std::string html = "<section id=\"pauses\">\n<h2>Pauses against speech</h2>\n";
    // Reached for the speech preset when the input has no figures, its loudness is not finite or
    // no step counts as speech.
    if (!pauses) return html + "<p class=\"none\">No speech found to compare.</p>\n</section>\n";
    char text[PARAGRAPH_TEXT_MAX];
    // The strings made by figure last until the call ends, so their c_str pointers are valid while
    // snprintf reads them.
    std::snprintf(text, sizeof text,
                  "<p>A pause is a 400 ms stretch of the input more than %.0f LU under its "
                  "integrated loudness (momentary loudness under %.1f LUFS, read every 100 ms); "
                  "the same stretches are read in the output. %s of pauses, %s of speech.</p>\n",
                  PAUSE_BELOW_LU, pauses->thresholdLufs, figure(pauses->pauseSeconds, "s").c_str(),
                  figure(pauses->speechSeconds, "s").c_str());
    html += text;
    // The distance makes sense only between two finite levels. Speech at -20 and pauses at -45
    // LUFS give 25.0 LU; pauses of digital silence give "n/a" instead of an infinite distance.
    const auto gap = [](double speech, double pause) {
        return std::isfinite(speech) && std::isfinite(pause) ? figure(speech - pause, "LU")
                                                             : std::string("n/a");
    };
    html +=
        "<table class=\"figures\">\n<thead><tr><th></th><th>speech</th><th>pauses</th>"
        "<th>pauses under speech</th></tr></thead>\n<tbody>\n";
    html += "<tr><th scope=\"row\">input</th><td>" + figure(pauses->inputSpeechLufs, "LUFS") +
            "</td><td>" + figure(pauses->inputPauseLufs, "LUFS") + "</td><td>" +
            gap(pauses->inputSpeechLufs, pauses->inputPauseLufs) + "</td></tr>\n";
    html += "<tr><th scope=\"row\">output</th><td>" + figure(pauses->outputSpeechLufs, "LUFS") +
            "</td><td>" + figure(pauses->outputPauseLufs, "LUFS") + "</td><td>" +
            gap(pauses->outputSpeechLufs, pauses->outputPauseLufs) + "</td></tr>\n";
    return html + "</tbody>\n</table>\n</section>\n";
}

std::string settingsSection(const ReportSettings& settings) {
    std::string html =
        "<section id=\"settings\">\n<h2>Settings</h2>\n<p>" + htmlText(settings.source) + "</p>\n";
    // Settings without a text leave just the line naming their source, with no empty block under
    // it.
    if (!settings.text.empty()) html += "<pre>" + htmlText(settings.text) + "</pre>\n";
    return html + "</section>\n";
}

std::optional<PauseLevels> speechPauses(const ReportInput& report) {
    // Pauses are measured for the speech preset alone, and they need the input's integrated
    // loudness to set the threshold.
    if (report.settings.preset != SPEECH_PRESET || !report.render.input) return std::nullopt;
    return pauseLevels(report.trace.input, report.trace.output,
                       report.render.input->integratedLufs);
}

using Json = nlohmann::ordered_json;

// Non-finite values (silence) as null.
Json number(double value) {
    // JSON has no notation for infinity or NaN.
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// A series' values to a thousandth, as its steps' meters give them.
constexpr double SERIES_RESOLUTION = 1000.0;

Json values(const std::vector<float>& series) {
    Json array = Json::array();
    // Each step keeps its place, with null for a non-finite one, so an index still gives the time.
    // Rounding in double also keeps the text short: a float 0.1 would otherwise be written as
    // 0.10000000149011612.
    for (float v : series)
        array.push_back(
            number(std::round(static_cast<double>(v) * SERIES_RESOLUTION) / SERIES_RESOLUTION));
    return array;
}

Json figuresJson(const std::string& label, const std::string& file,
                 const std::optional<tools::LoudnessFigures>& f) {
    Json row = {{"label", label}, {"file", file}};
    // Without a measurement the row has only its label and file; the figures are absent, not null.
    if (!f) return row;
    // Null stands both for a loudness that is not finite and for a file too short to measure; the
    // too_short key, present only when true, tells them apart.
    row["integrated_lufs"] = f->tooShort ? Json(nullptr) : number(f->integratedLufs);
    row["loudness_range_lu"] = f->tooShort ? Json(nullptr) : number(f->rangeLu);
    row["true_peak_dbtp"] = number(f->truePeakDbtp);
    row["sample_peak_dbfs"] = number(f->samplePeakDbfs);
    if (f->tooShort) row["too_short"] = true;
    return row;
}

Json loudnessSeriesJson(const tools::LoudnessSeries& s) {
    Json json = {{"step_seconds", s.stepSeconds},
                 {"momentary_lufs", values(s.momentaryLufs)},
                 {"short_term_lufs", values(s.shortTermLufs)}};
    // An empty true-peak series leaves its key out, while the two loudness series are written even
    // when empty.
    if (!s.truePeakDbtp.empty()) json["true_peak_dbtp"] = values(s.truePeakDbtp);
    return json;
}

}  // namespace

std::string reportPage(const ReportInput& report) {
    const std::string name = std::filesystem::path(report.output).filename().string();
    // Measured once and used twice: for the marks in the loudness chart and for the table of
    // levels.
    const std::optional<PauseLevels> pauses = speechPauses(report);
    // Kept in a local because the reduction chart points into it while it is drawn.
    const std::vector<std::vector<float>> bands = bandReductions(report.trace.engine);
    // The policy allows inline style and script because both are written into the page below.
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        // Nothing from anywhere: the page holds all it shows.
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Vambrix report: " +
        htmlText(name) + "</title>\n<style>\n";
    // Goes in unchanged, so the style text must not contain its own closing tag; the same holds
    // for the script further down.
    html += webFile(STYLE);
    html += "</style>\n</head>\n<body>\n<header>\n<h1>What Vambrix did to " + htmlText(name) +
            "</h1>\n<p class=\"files\"><span class=\"file\">" + htmlText(report.input) +
            "</span> &rarr; <span class=\"file\">" + htmlText(report.output) +
            "</span></p>\n"
            "<p class=\"help\">Wheel or drag over a chart to zoom and move in time; double-click "
            "to see the whole file again.</p>\n</header>\n<main>\n";
    html += summarySection(report, ceilingWork(report.trace));
    html += notesSection(report.render);
    html += "<section id=\"loudness\">\n<h2>Loudness</h2>\n" + loudnessChart(report, pauses) +
            "</section>\n";
    // The second condition keeps the section for a speech render without a result, which then says
    // that no speech was found.
    if (pauses || report.settings.preset == SPEECH_PRESET) html += pauseSection(pauses);
    html +=
        "<section id=\"true-peak\">\n<h2>True peak</h2>\n" + truePeakChart(report) + "</section>\n";
    html += "<section id=\"gains\">\n<h2>Gains</h2>\n" + gainCharts(report, bands) + "</section>\n";
    html += settingsSection(report.settings);
    html += "</main>\n<script>\n";
    // The script stands after the sections, so the charts are already in the document when it
    // runs.
    html += webFile(SCRIPT);
    return html + "</script>\n</body>\n</html>\n";
}

std::string reportJson(const ReportInput& report) {
    const tools::RenderReport& render = report.render;
    const tools::RenderTrace& trace = report.trace;
    // An ordered_json keeps its keys in the order they are added, so the order of these statements
    // is the order in the file.
    Json json = {{"input", report.input}, {"output", report.output}};
    json["settings"] = {
        {"source", report.settings.source},
        {"preset", report.settings.preset.empty() ? Json(nullptr) : Json(report.settings.preset)},
        {"text", report.settings.text}};
    json["ceiling_dbtp"] =
        report.settings.ceilingDbtp ? Json(*report.settings.ceilingDbtp) : Json(nullptr);
    // The two elements are objects, not pairs of key and value, so the braces make an array: input
    // first, then output.
    json["measurements"] = {figuresJson("input", report.input, render.input),
                            figuresJson("output", report.output, render.output)};
    // The target key is missing when the render had no target, unlike ceiling_dbtp, which is null
    // without a ceiling.
    if (render.target) {
        const tools::TargetOutcome& t = *render.target;
        json["target"] = {{"target_lufs", t.targetLufs},
                          {"gain_db", t.gainDb},
                          {"measuring_passes", t.correctionPasses},
                          {"reached_lufs", t.reachedLufs ? number(*t.reachedLufs) : Json(nullptr)}};
    }
    Json warnings = Json::array(), notes = Json::array();
    // Each note goes to exactly one of the two lists, in its original order and with its prefix.
    for (const std::string& note : render.notes)
        (note.starts_with("warning: ") ? warnings : notes).push_back(note);
    json["warnings"] = warnings;
    json["notes"] = notes;
    json["engine_resets"] = {{"dropped_frames", render.engineResets.droppedFrames},
                             {"band_resets", render.engineResets.bandResets}};
    Json engine = {{"step_seconds", trace.engine.stepSeconds},
                   {"agc_gain_db", values(trace.engine.agcGainDb)}};
    Json compressors = Json::array(), limiters = Json::array();
    // Compressor and limiter stay apart here, where the page shows their sum. The outer index is
    // the band, starting at 0 for the page's band 1.
    for (int b = 0; b < tools::TRACED_BANDS; ++b) {
        compressors.push_back(values(trace.engine.compressorReductionDb[b]));
        limiters.push_back(values(trace.engine.limiterReductionDb[b]));
    }
    engine["compressor_reduction_db"] = compressors;
    engine["limiter_reduction_db"] = limiters;
    engine["final_limiter_reduction_db"] = values(trace.engine.finalLimiterReductionDb);
    // The series are written in full, not thinned to the page's buckets, and each group carries
    // its own step length.
    json["series"] = {{"input", loudnessSeriesJson(trace.input)},
                      {"output", loudnessSeriesJson(trace.output)},
                      {"ceiling",
                       {{"step_seconds", trace.ceilingStepSeconds},
                        {"reduction_db", values(trace.ceilingReductionDb)}}},
                      {"engine", engine}};
    // The key is left out when there is nothing to compare. The levels go through number because a
    // pause of digital silence is -inf; the threshold is finite whenever there is a result.
    if (const std::optional<PauseLevels> pauses = speechPauses(report))
        json["pauses"] = {{"threshold_lufs", pauses->thresholdLufs},
                          {"pause_seconds", pauses->pauseSeconds},
                          {"speech_seconds", pauses->speechSeconds},
                          {"input_speech_lufs", number(pauses->inputSpeechLufs)},
                          {"input_pause_lufs", number(pauses->inputPauseLufs)},
                          {"output_speech_lufs", number(pauses->outputSpeechLufs)},
                          {"output_pause_lufs", number(pauses->outputPauseLufs)}};
    // Bytes of a file name that are not UTF-8 become U+FFFD.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace vambrix::report
