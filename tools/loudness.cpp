/*
 * Feeds interleaved float frames to libebur128, turns its readings into loudness and decibel
 * figures, and formats rows of them as an aligned text table or as JSON. measureFile runs the
 * measuring path for one file: it adds blocks to a LoudnessMeter until the reader gives 0 frames,
 * then asks for the figures once. The loudness and peaks of silence travel as minus infinity until
 * the formatters turn them into text.
 */
#include "tools/loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <ebur128.h>

#include "tools/sound_file.h"
#include "tools/tool_error.h"

namespace vambrix::tools {
namespace {

// Each reading in figures() needs its mode requested here; libebur128 refuses a query whose mode
// the meter was not created with.
constexpr int METER_MODES =
    EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK;
constexpr size_t MEASURE_BLOCK_FRAMES = 16384;
constexpr int LABEL_WIDTH = 8;
constexpr size_t LABEL_GAP = 2;
constexpr size_t FIGURE_TEXT_MAX = 64;
constexpr size_t TABLE_LINE_MAX = 4096;
constexpr size_t JSON_ESCAPE_MAX = 8;
constexpr unsigned char FIRST_PRINTABLE = 0x20;

// A linear peak of 1.0 gives 0 dB, 0.5 about -6.0, and 0.0 minus infinity.
double decibels(double linear) { return 20.0 * std::log10(linear); }

std::string figureText(double value, const char* unit) {
    if (!std::isfinite(value)) return std::string("-inf ") + unit;
    char text[FIGURE_TEXT_MAX];
    std::snprintf(text, sizeof text, "%.1f %s", value, unit);
    return text;
}

std::string jsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    char text[FIGURE_TEXT_MAX];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < FIRST_PRINTABLE) {
            char escape[JSON_ESCAPE_MAX];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace

struct LoudnessMeter::State {
    ebur128_state* meter = nullptr;
    // The null check covers a failed ebur128_init: the constructor then throws, and the already
    // built state_ is still destroyed.
    ~State() {
        if (meter != nullptr) ebur128_destroy(&meter);
    }
};

LoudnessMeter::LoudnessMeter(int channels, int sampleRate)
    : state_(std::make_unique<State>()), channels_(channels) {
    state_->meter = ebur128_init(static_cast<unsigned>(channels),
                                 static_cast<unsigned long>(sampleRate), METER_MODES);
    if (state_->meter == nullptr) throw std::runtime_error("cannot start the loudness meter");
}

// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it.
LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const float* interleaved, size_t frames) {
    ebur128_add_frames_float(state_->meter, interleaved, frames);
}

LoudnessFigures LoudnessMeter::figures() const {
    LoudnessFigures f{-HUGE_VAL, 0.0, -HUGE_VAL, -HUGE_VAL};
    ebur128_state* meter = state_->meter;
    ebur128_loudness_global(meter, &f.integratedLufs);
    ebur128_loudness_range(meter, &f.rangeLu);
    // The loudest channel decides each peak: linear peaks of 0.5 and 0.8 give 0.8, about -1.9 dB.
    double truePeak = 0.0, samplePeak = 0.0;
    for (int c = 0; c < channels_; ++c) {
        double peak = 0.0;
        ebur128_true_peak(meter, static_cast<unsigned>(c), &peak);
        truePeak = std::max(truePeak, peak);
        ebur128_sample_peak(meter, static_cast<unsigned>(c), &peak);
        samplePeak = std::max(samplePeak, peak);
    }
    f.truePeakDbtp = decibels(truePeak);
    f.samplePeakDbfs = decibels(samplePeak);
    return f;
}

LoudnessFigures measureFile(const std::string& path) {
    SoundReader reader(path);
    const AudioFormat& format = reader.format();
    if (format.frames <= 0) throw ToolError(path, "contains no audio");
    LoudnessMeter meter(format.channels, format.sampleRate);
    // The reader counts frames, not samples, so stereo needs 32768 floats here.
    std::vector<float> block(MEASURE_BLOCK_FRAMES * static_cast<size_t>(format.channels));
    while (const int64_t frames = reader.read(block.data(), MEASURE_BLOCK_FRAMES))
        meter.add(block.data(), static_cast<size_t>(frames));
    return meter.figures();
}

std::string loudnessTable(const std::vector<LoudnessRow>& rows) {
    // A label of 12 characters widens the column to 14, while labels of up to 6 leave it at 8. The
    // header and the rows share this width, which keeps them aligned.
    size_t labelWidth = LABEL_WIDTH;
    for (const LoudnessRow& row : rows)
        labelWidth = std::max(labelWidth, row.label.size() + LABEL_GAP);
    char line[TABLE_LINE_MAX];
    std::snprintf(line, sizeof line, "%-*s %14s %10s %14s %14s\n", static_cast<int>(labelWidth), "",
                  "integrated", "range", "true peak", "sample peak");
    std::string table = line;
    for (const LoudnessRow& row : rows) {
        const LoudnessFigures& f = row.figures;
        std::snprintf(line, sizeof line, "%-*s %14s %10s %14s %14s\n", static_cast<int>(labelWidth),
                      row.label.c_str(), figureText(f.integratedLufs, "LUFS").c_str(),
                      figureText(f.rangeLu, "LU").c_str(),
                      figureText(f.truePeakDbtp, "dBTP").c_str(),
                      figureText(f.samplePeakDbfs, "dBFS").c_str());
        table += line;
    }
    return table;
}

std::string loudnessJson(const std::vector<LoudnessRow>& rows) {
    std::string json = "{\"measurements\": [";
    for (size_t i = 0; i < rows.size(); ++i) {
        const LoudnessFigures& f = rows[i].figures;
        // The comma goes before each row but the first, so none trails the last one, and an empty
        // list still gives a valid empty array.
        json += i == 0 ? "\n  {" : ",\n  {";
        json += "\"label\": " + jsonString(rows[i].label);
        json += ", \"file\": " + jsonString(rows[i].file);
        json += ", \"integrated_lufs\": " + jsonNumber(f.integratedLufs);
        json += ", \"loudness_range_lu\": " + jsonNumber(f.rangeLu);
        json += ", \"true_peak_dbtp\": " + jsonNumber(f.truePeakDbtp);
        json += ", \"sample_peak_dbfs\": " + jsonNumber(f.samplePeakDbfs) + "}";
    }
    return json + "\n]}\n";
}

}  // namespace vambrix::tools
