// The page and the JSON of a long render, from series made up here: the
// page stays small whatever the length, and keeps the peaks; the JSON
// keeps every step.
#include <cmath>
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "report/report_page.h"

namespace vambrix::report {
namespace {

constexpr size_t THREE_HOURS = 3 * 3600 * 10;  // steps of 100 ms
constexpr size_t PAGE_LIMIT_BYTES = 2'000'000;
constexpr size_t SPIKE_STEP = 54'321;
constexpr float SPIKE_DBTP = -0.4f;

// Values that change at every step, so that nothing repeats away.
std::vector<float> wobble(size_t steps, float centre, float depth, float period) {
    std::vector<float> values(steps);
    for (size_t i = 0; i < steps; ++i)
        values[i] = centre + depth * std::sin(static_cast<float>(i) / period) +
                    0.01f * static_cast<float>(i % 7);
    return values;
}

tools::LoudnessSeries loudness(size_t steps, float centre) {
    return {0.1, wobble(steps, centre, 6, 37), wobble(steps, centre, 2, 301),
            wobble(steps, centre + 12, 3, 13)};
}

tools::RenderTrace longTrace(size_t steps) {
    tools::RenderTrace trace;
    trace.input = loudness(steps, -24);
    trace.output = loudness(steps, -16);
    trace.output.truePeakDbtp = wobble(steps, -9, 2, 11);
    trace.output.truePeakDbtp[SPIKE_STEP] = SPIKE_DBTP;
    trace.ceilingStepSeconds = 0.1;
    trace.ceilingReductionDb.assign(steps, 0.0f);
    // The ceiling acts every ten minutes for half a second.
    for (size_t i = 0; i < steps; i += 6000)
        for (size_t j = i; j < i + 5 && j < steps; ++j) trace.ceilingReductionDb[j] = 1.5f;
    trace.engine.stepSeconds = 0.1;
    trace.engine.agcGainDb = wobble(steps, 2, 3, 997);
    for (int b = 0; b < tools::TRACED_BANDS; ++b) {
        trace.engine.compressorReductionDb[b] = wobble(steps, 6, 3, 17.0f + b);
        trace.engine.limiterReductionDb[b] = wobble(steps, 1, 1, 5.0f + b);
    }
    trace.engine.finalLimiterReductionDb = wobble(steps, 1, 1, 3);
    return trace;
}

tools::LoudnessFigures figures(double lufs) {
    return {lufs, 6.0, -1.0, -1.2, false};
}

class ReportPageTest : public ::testing::Test {
protected:
    ReportPageTest() : trace_(longTrace(THREE_HOURS)) {
        render_.input = figures(-24);
        render_.output = figures(-16);
        render_.notes = {"warning: in.wav: something <odd> & \"quoted\"", "out.wav: a note"};
    }
    ReportInput input() const {
        return {"in.wav",
                "out.wav",
                {"the built-in preset 'speech'", "# text", "speech", -1.0, -16.0},
                render_,
                trace_};
    }
    tools::RenderReport render_;
    tools::RenderTrace trace_;
};

TEST_F(ReportPageTest, ThreeHoursStaySmallAndKeepTheirPeaks) {
    const std::string page = reportPage(input());
    EXPECT_LT(page.size(), PAGE_LIMIT_BYTES);
    RecordProperty("page_bytes", std::to_string(page.size()));
    size_t lines = 0, marks = 0;
    bool spikeDrawn = false;
    for (size_t at = page.find("<polyline"); at != std::string::npos;
         at = page.find("<polyline", at + 1), ++lines) {
        const size_t nameAt = page.find("data-series=\"", at) + 13;
        const std::string name = page.substr(nameAt, page.find('"', nameAt) - nameAt);
        const size_t pointsAt = page.find("points=\"", at) + 8;
        const std::string points = page.substr(pointsAt, page.find('"', pointsAt) - pointsAt);
        const auto count = std::count(points.begin(), points.end(), ',');
        EXPECT_LE(count, static_cast<long>(2 * PAGE_BUCKETS)) << name;
        EXPECT_GT(count, static_cast<long>(PAGE_BUCKETS)) << name;
        // At the end of its step, its value negated (up is higher).
        if (name == "output.true_peak_dbtp")
            spikeDrawn = points.find("5432.200,0.40") != std::string::npos;
    }
    // Loudness 4, true peak 1, AGC 1, five bands, the final limiter, the ceiling.
    EXPECT_EQ(lines, 13u);
    EXPECT_TRUE(spikeDrawn);
    // The ceiling's stretches, every ten minutes: 18 of them, marked.
    for (size_t at = page.find("<rect class=\"mark mark-ceiling\""); at != std::string::npos;
         at = page.find("<rect class=\"mark mark-ceiling\"", at + 1))
        ++marks;
    EXPECT_EQ(marks, 18u);
    // Text from files and notes cannot make markup.
    EXPECT_EQ(page.find("<odd>"), std::string::npos);
    EXPECT_NE(page.find("something &lt;odd&gt; &amp; &quot;quoted&quot;"), std::string::npos);
}

TEST_F(ReportPageTest, JsonKeepsEveryStep) {
    tools::RenderTrace& trace = trace_;
    trace.input.momentaryLufs[7] = -HUGE_VALF;  // silence
    const nlohmann::json json = nlohmann::json::parse(reportJson(input()));
    const nlohmann::json& series = json["series"];
    EXPECT_EQ(series["input"]["momentary_lufs"].size(), THREE_HOURS);
    EXPECT_TRUE(series["input"]["momentary_lufs"][7].is_null());
    EXPECT_NEAR(series["output"]["true_peak_dbtp"][SPIKE_STEP].get<double>(), SPIKE_DBTP, 1e-3);
    EXPECT_EQ(series["engine"]["compressor_reduction_db"].size(), 5u);
    EXPECT_EQ(series["engine"]["limiter_reduction_db"][4].size(), THREE_HOURS);
    EXPECT_EQ(series["ceiling"]["reduction_db"].size(), THREE_HOURS);
    EXPECT_DOUBLE_EQ(series["ceiling"]["step_seconds"].get<double>(), 0.1);
    EXPECT_EQ(json["warnings"].size(), 1u);
    EXPECT_EQ(json["notes"].size(), 1u);
    EXPECT_EQ(json["settings"]["preset"], "speech");
    EXPECT_DOUBLE_EQ(json["measurements"][1]["integrated_lufs"].get<double>(), -16.0);
    // The speech preset: its pauses, from the same series.
    EXPECT_TRUE(json.contains("pauses"));
}

}  // namespace
}  // namespace vambrix::report
