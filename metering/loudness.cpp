#include "metering/loudness.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <ebur128.h>

#include "audio_io/sound_file.h"
#include "base/tool_error.h"
#include "engine/units.h"
#include "metering/true_peak_reading.h"

namespace vambrix::tools {
namespace {

constexpr double NOT_MEASURED = std::numeric_limits<double>::quiet_NaN();
// The true peak, four fifths of libebur128's work in all its modes, is read
// apart (TruePeakReading), only where it can rise.
constexpr int METER_MODES = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK;
constexpr size_t MEASURE_BLOCK_FRAMES = 16384;
// Blocks handed to a meter's thread and not yet measured: when this many
// wait, add() waits too, so a slow meter holds back memory, not audio.
constexpr size_t MAX_WAITING_BLOCKS = 8;
constexpr int LABEL_WIDTH = 8;
constexpr size_t LABEL_GAP = 2;
constexpr size_t FIGURE_TEXT_MAX = 64;
constexpr size_t TABLE_LINE_MAX = 4096;

double decibels(double linear) { return decibelsFromGain(linear); }

std::string figureText(double value, const char* unit) {
    if (std::isnan(value)) return "n/a";
    if (!std::isfinite(value)) return std::string("-inf ") + unit;
    char text[FIGURE_TEXT_MAX];
    std::snprintf(text, sizeof text, "%.1f %s", value, unit);
    return text;
}


// The integrated loudness and range columns, or what stands in their place.
constexpr int LOUDNESS_COLUMNS_WIDTH = 14 + 1 + 10;
constexpr double GATING_BLOCK_SECONDS = 0.4;
constexpr double SERIES_STEP_SECONDS = 0.1;
constexpr unsigned long STEP_MILLISECONDS = 100;
constexpr size_t MOMENTARY_STEPS = 4;    // 400 ms
constexpr size_t SHORT_TERM_STEPS = 30;  // 3 s
// Loudness from a K-weighted mean square and back, as BS.1770 defines it.
constexpr double LOUDNESS_OFFSET = -0.691;
double loudnessOf(double energy) { return LOUDNESS_OFFSET + 10.0 * std::log10(energy); }
double energyOf(double lufs) { return std::pow(10.0, (lufs - LOUDNESS_OFFSET) / 10.0); }

}  // namespace


// The meter runs on a thread of its own beside the engine: add() copies the
// block into the queue and returns; figures() and integratedLufs() wait
// until every block queued has been measured.
struct LoudnessMeter::State {
    ebur128_state* meter = nullptr;
    std::optional<TruePeakReading> truePeak;
    size_t channels = 1;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<float>> waiting;  // oldest first
    std::vector<std::vector<float>> spare;   // measured blocks, for reuse
    bool measuring = false;
    bool closing = false;
    std::thread worker;
    // Over time, when asked for: the frames of a step, those of the
    // current one measured so far and its highest true peak, and the mean
    // square (K-weighted, as libebur128 reads it) of the last steps, the
    // newest at `newest`.
    LoudnessSeries* series = nullptr;
    bool seriesPeaks = false;
    size_t stepFrames = 0;
    size_t stepDone = 0;
    double stepPeak = 0.0;
    std::array<double, SHORT_TERM_STEPS> stepEnergy{};
    size_t newest = 0;

    void measure(const float* frames, size_t count) {
        if (series == nullptr) {
            ebur128_add_frames_float(meter, frames, count);
            return;
        }
        // Cut at the steps' ends, where the meter is read.
        while (count > 0) {
            const size_t part = std::min(count, stepFrames - stepDone);
            ebur128_add_frames_float(meter, frames, part);
            for (size_t c = 0; seriesPeaks && c < channels; ++c) {
                double peak = 0.0;
                ebur128_prev_true_peak(meter, static_cast<unsigned>(c), &peak);
                stepPeak = std::max(stepPeak, peak);
            }
            frames += part * channels;
            count -= part;
            stepDone += part;
            if (stepDone == stepFrames) endStep();
        }
    }

    // The momentary and short-term loudness at the step's end. Their
    // windows (400 ms, 3 s) are whole steps, so each is the mean of the
    // steps' mean squares in it, before the start counting as silence, as
    // libebur128 reads them itself; reading only the step just measured
    // spares it going over 3 s of audio every 100 ms.
    void endStep() {
        double stepLufs = -HUGE_VAL;
        ebur128_loudness_window(meter, STEP_MILLISECONDS, &stepLufs);
        newest = (newest + 1) % SHORT_TERM_STEPS;
        stepEnergy[newest] = std::isfinite(stepLufs) ? energyOf(stepLufs) : 0.0;
        series->momentaryLufs.push_back(static_cast<float>(loudnessOfSteps(MOMENTARY_STEPS)));
        series->shortTermLufs.push_back(static_cast<float>(loudnessOfSteps(SHORT_TERM_STEPS)));
        if (seriesPeaks) series->truePeakDbtp.push_back(static_cast<float>(decibels(stepPeak)));
        stepDone = 0;
        stepPeak = 0.0;
    }

    double loudnessOfSteps(size_t steps) const {
        double sum = 0.0;
        for (size_t i = 0; i < steps; ++i)
            sum += stepEnergy[(newest + SHORT_TERM_STEPS - i) % SHORT_TERM_STEPS];
        return sum > 0.0 ? loudnessOf(sum / static_cast<double>(steps)) : -HUGE_VAL;
    }

    void measureQueued() {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            changed.wait(held, [&] { return closing || !waiting.empty(); });
            if (waiting.empty()) return;
            std::vector<float> block = std::move(waiting.front());
            waiting.pop_front();
            measuring = true;
            held.unlock();
            measure(block.data(), block.size() / channels);
            if (truePeak) truePeak->add(block.data(), block.size() / channels);
            held.lock();
            measuring = false;
            spare.push_back(std::move(block));
            changed.notify_all();
        }
    }

    void queue(const float* interleaved, size_t values) {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return waiting.size() < MAX_WAITING_BLOCKS; });
        std::vector<float> block;
        if (!spare.empty()) {
            block = std::move(spare.back());
            spare.pop_back();
        }
        block.assign(interleaved, interleaved + values);
        waiting.push_back(std::move(block));
        changed.notify_all();
    }

    void drain() {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return waiting.empty() && !measuring; });
    }

    ~State() {
        if (worker.joinable()) {
            {
                const std::lock_guard<std::mutex> held(lock);
                closing = true;
            }
            changed.notify_all();
            worker.join();
        }
        if (meter != nullptr) ebur128_destroy(&meter);
    }
};

LoudnessMeter::LoudnessMeter(int channels, int sampleRate, Measures measures,
                             LoudnessSeries* series, SeriesPeaks peaks)
    : state_(std::make_unique<State>()), channels_(channels), sampleRate_(sampleRate) {
    if (sampleRate < LOWEST_MEASURED_RATE) return;
    int modes = measures == Measures::All                     ? METER_MODES
                : measures == Measures::IntegratedAndTruePeak ? EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK
                                                              : EBUR128_MODE_I;
    // Over time the true peak of every step is read, so the meter itself
    // reads it everywhere.
    const bool seriesPeaks = series != nullptr && peaks == SeriesPeaks::TruePeak;
    if (series != nullptr) modes |= EBUR128_MODE_M;
    if (seriesPeaks) modes |= EBUR128_MODE_TRUE_PEAK;
    state_->meter = ebur128_init(static_cast<unsigned>(channels),
                                 static_cast<unsigned long>(sampleRate), modes);
    if (state_->meter == nullptr) throw std::runtime_error("cannot start the loudness meter");
    if (measures != Measures::Integrated && !seriesPeaks)
        state_->truePeak.emplace(channels, sampleRate);
    state_->channels = static_cast<size_t>(channels);
    if (series != nullptr) {
        state_->series = series;
        state_->seriesPeaks = seriesPeaks;
        state_->stepFrames = static_cast<size_t>(
            std::max(1L, std::lround(SERIES_STEP_SECONDS * sampleRate)));
        *series = LoudnessSeries{static_cast<double>(state_->stepFrames) / sampleRate, {}, {}, {}};
    }
    state_->worker = std::thread([state = state_.get()] { state->measureQueued(); });
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const float* interleaved, size_t frames) {
    if (state_->meter != nullptr)
        state_->queue(interleaved, frames * static_cast<size_t>(channels_));
    frames_ += frames;
}

LoudnessFigures LoudnessMeter::figures() const {
    ebur128_state* meter = state_->meter;
    if (meter == nullptr) return {NOT_MEASURED, NOT_MEASURED, NOT_MEASURED, NOT_MEASURED};
    state_->drain();
    LoudnessFigures f{-HUGE_VAL, 0.0, -HUGE_VAL, -HUGE_VAL};
    ebur128_loudness_global(meter, &f.integratedLufs);
    ebur128_loudness_range(meter, &f.rangeLu);
    double truePeak = state_->truePeak ? state_->truePeak->peak() : NOT_MEASURED;
    double samplePeak = 0.0;
    for (int c = 0; c < channels_; ++c) {
        double peak = 0.0;
        if (state_->seriesPeaks) {
            ebur128_true_peak(meter, static_cast<unsigned>(c), &peak);
            truePeak = c == 0 ? peak : std::max(truePeak, peak);
        }
        ebur128_sample_peak(meter, static_cast<unsigned>(c), &peak);
        samplePeak = std::max(samplePeak, peak);
    }
    f.truePeakDbtp = decibels(truePeak);
    f.samplePeakDbfs = decibels(samplePeak);
    f.tooShort = static_cast<double>(frames_) < GATING_BLOCK_SECONDS * sampleRate_;
    return f;
}

double LoudnessMeter::integratedLufs() const {
    if (state_->meter == nullptr) return NOT_MEASURED;
    state_->drain();
    double lufs = -HUGE_VAL;
    ebur128_loudness_global(state_->meter, &lufs);
    return lufs;
}

LoudnessFigures measureFile(const std::string& path, LoudnessSeries* series) {
    SoundReader reader(path);
    const AudioFormat& format = reader.format();
    LoudnessMeter meter(format.channels, format.sampleRate, Measures::All, series);
    std::vector<float> block(MEASURE_BLOCK_FRAMES * static_cast<size_t>(format.channels));
    int64_t framesRead = 0;
    while (const int64_t frames = reader.read(block.data(), MEASURE_BLOCK_FRAMES)) {
        meter.add(block.data(), static_cast<size_t>(frames));
        framesRead += frames;
    }
    if (!reader.readError().empty())
        throw ToolError(path, "cannot be read past frame " + std::to_string(framesRead) + " (" +
                                  reader.readError() + ")");
    if (framesRead == 0) throw ToolError(path, "contains no audio");
    return meter.figures();
}

std::string loudnessTable(const std::vector<LoudnessRow>& rows) {
    size_t labelWidth = LABEL_WIDTH;
    for (const LoudnessRow& row : rows)
        labelWidth = std::max(labelWidth, row.label.size() + LABEL_GAP);
    char line[TABLE_LINE_MAX];
    std::snprintf(line, sizeof line, "%-*s %14s %10s %14s %14s\n", static_cast<int>(labelWidth), "",
                  "integrated", "range", "true peak", "sample peak");
    std::string table = line;
    for (const LoudnessRow& row : rows) {
        const LoudnessFigures& f = row.figures;
        char loudness[2 * FIGURE_TEXT_MAX];
        if (f.tooShort)
            std::snprintf(loudness, sizeof loudness, "%*s", LOUDNESS_COLUMNS_WIDTH,
                          "too short to measure");
        else
            std::snprintf(loudness, sizeof loudness, "%14s %10s",
                          figureText(f.integratedLufs, "LUFS").c_str(),
                          figureText(f.rangeLu, "LU").c_str());
        std::snprintf(line, sizeof line, "%-*s %s %14s %14s\n", static_cast<int>(labelWidth),
                      row.label.c_str(), loudness, figureText(f.truePeakDbtp, "dBTP").c_str(),
                      figureText(f.samplePeakDbfs, "dBFS").c_str());
        table += line;
        if (row.targetLufs && row.targetGainDb) {
            std::snprintf(line, sizeof line, "%-*s target %.1f LUFS, gain %+.1f dB",
                          static_cast<int>(labelWidth), "", *row.targetLufs, *row.targetGainDb);
            table += line;
            if (row.targetMeasuringPasses > 0)
                table += ", measured through the ceiling " +
                         std::to_string(row.targetMeasuringPasses) +
                         (row.targetMeasuringPasses == 1 ? " time" : " times");
            if (row.encodings > 0)
                table += ", decoded after " + std::to_string(row.encodings) +
                         (row.encodings == 1 ? " encoding" : " encodings");
            table += "\n";
        }
    }
    return table;
}

}  // namespace vambrix::tools
