// Loudness of a stream as EBU R 128 measures it (libebur128), and the table
// and JSON the renderer prints of it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vambrix::tools {

// Loudness weighting is defined for audio up to about 1.7 kHz, which a
// lower rate cannot carry; below it nothing is measured.
inline constexpr int LOWEST_MEASURED_RATE = 8000;

struct LoudnessFigures {
    double integratedLufs;  // -inf for silence; NaN: not measured
    double rangeLu;
    double truePeakDbtp;
    double samplePeakDbfs;
    // Shorter than one 400 ms gating block: no loudness, only peaks.
    bool tooShort = false;
};

// Loudness and peak over time, one value per step of about 100 ms, each
// read at the end of its step: momentary (the last 400 ms) and short-term
// (the last 3 s) loudness in LUFS, -inf for silence, and, when asked for,
// the highest true peak within the step in dBTP (empty otherwise). Only
// whole steps are kept.
struct LoudnessSeries {
    double stepSeconds = 0.0;
    std::vector<float> momentaryLufs;
    std::vector<float> shortTermLufs;
    std::vector<float> truePeakDbtp;
};

// Whether a series holds the true peak of each step: libebur128 then reads
// the true peak of every frame, much of a meter's work.
enum class SeriesPeaks { None, TruePeak };

// Everything in the table, or only the integrated loudness and the true
// peak (less work: no loudness range), or the integrated loudness alone
// (the true peak then reads NaN).
enum class Measures { All, IntegratedAndTruePeak, Integrated };

class LoudnessMeter {
public:
    // Below LOWEST_MEASURED_RATE the figures are all NaN. With `series`,
    // the meter also fills it as it measures (complete once figures() has
    // returned); it must outlive the meter.
    LoudnessMeter(int channels, int sampleRate, Measures measures = Measures::All,
                  LoudnessSeries* series = nullptr, SeriesPeaks peaks = SeriesPeaks::TruePeak);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const float* interleaved, size_t frames);
    LoudnessFigures figures() const;
    double integratedLufs() const;  // -inf for silence; NaN: not measured

private:
    struct State;
    std::unique_ptr<State> state_;
    int channels_;
    int sampleRate_;
    size_t frames_ = 0;
};

// Measures a whole file; throws ToolError for a file that cannot be read.
LoudnessFigures measureFile(const std::string& path, LoudnessSeries* series = nullptr);

struct LoudnessRow {
    std::string label;  // "input", "output" or the file name
    std::string file;
    LoudnessFigures figures;
    // An output brought to a loudness target: the target, the gain and
    // the passes that measured the gain through the ceiling.
    std::optional<double> targetLufs = std::nullopt;
    std::optional<double> targetGainDb = std::nullopt;
    int targetMeasuringPasses = 0;
    // A lossy file: how many times it was encoded, decoded and measured
    // (its figures are the last decoding's); 0: not lossy.
    int encodings = 0;
};

// A header and one aligned line per row.
std::string loudnessTable(const std::vector<LoudnessRow>& rows);

}  // namespace vambrix::tools
