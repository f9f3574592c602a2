/*
 * Measures the levels and loudness of two interleaved streams away from the thread that supplies
 * them. Samples go into two rings; measureNow() drains these in turn into one Side per stream,
 * which gathers a tenth of a second of frames and then yields their levels. Finished windows, the
 * block last posted on the board and the counters are copied into reading_ under mutex_, and
 * readers get copies of that. measuring_ keeps two callers of measureNow() from using the Sides,
 * scratch_ and the counters at once.
 */
#include "console/live_meters.h"

#include <ebur128.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/units.h"

namespace vambrix::console {
namespace {

constexpr double NO_LEVEL = -std::numeric_limits<double>::infinity();
constexpr int WINDOWS_PER_SECOND = 10;  // level readings per second of stream time
constexpr auto METER_PERIOD = std::chrono::milliseconds(20);

// Zero has no logarithm, so silence is answered here with -inf.
double decibels(double factor) { return factor > 0.0 ? decibelsFromGain(factor) : NO_LEVEL; }

// libebur128 gives -HUGE_VAL for silence and fails for too little audio.
double loudness(ebur128_state* meter, int (*measure)(ebur128_state*, double*)) {
    double lufs = NO_LEVEL;
    // A failed call and an infinite result both become NO_LEVEL, so callers need not tell them
    // apart.
    return measure(meter, &lufs) == EBUR128_SUCCESS && std::isfinite(lufs) ? lufs : NO_LEVEL;
}

}  // namespace

// One side's loudness meter and the window of levels being filled.
struct LiveMeters::Side {
    // The mode flags must cover each measure add() asks for, or that call fails and reads as
    // silence. At 48000 frames a second a window is 4800 frames.
    Side(int channels, int rate)
        : meter(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                             EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I |
                                 EBUR128_MODE_TRUE_PEAK)),
          channels_(channels),
          windowFrames(static_cast<size_t>(rate / WINDOWS_PER_SECOND)) {
        if (meter == nullptr) throw std::runtime_error("cannot make a loudness meter");
    }
    ~Side() { ebur128_destroy(&meter); }
    // The destructor frees the meter, so a copy would free it twice.
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;

    // Adds frames; true when a window of levels is complete in `out`.
    bool add(const float* samples, size_t frames, SideReading& out) {
        // The caller passes at most windowFrames - filled frames; the window is only checked after
        // all of them are added.
        ebur128_add_frames_float(meter, samples, frames);
        for (int c = 0; c < channels_; ++c) {
            double tp = 0.0;
            // The library reports the true peak of the last add alone, so the largest is kept here
            // across the adds that make up a window.
            if (ebur128_prev_true_peak(meter, static_cast<unsigned>(c), &tp) == EBUR128_SUCCESS)
                truePeak = std::max(truePeak, tp);
        }
        for (size_t f = 0; f < frames; ++f) {
            for (int c = 0; c < channels_; ++c) {
                const double x = samples[f * static_cast<size_t>(channels_) + static_cast<size_t>(c)];
                peak[c] = std::max(peak[c], std::abs(x));
                squares[c] += x * x;
            }
        }
        // With a window of 4800 frames, adds of 3000 and then 1800 complete it on the second.
        filled += frames;
        if (filled < windowFrames) return false;
        for (int c = 0; c < channels_; ++c) {
            out.peakDb[c] = decibels(peak[c]);
            // The root of the mean square: a constant 0.5 over 4800 frames sums to 1200, and 1200
            // / 4800 = 0.25 gives 0.5.
            out.rmsDb[c] = decibels(std::sqrt(squares[c] / static_cast<double>(filled)));
            peak[c] = squares[c] = 0.0;
        }
        // The meter itself is not reset between windows: momentary loudness looks back 400 ms,
        // short-term 3 s, and integrated loudness over the whole stream so far.
        out.momentaryLufs = loudness(meter, ebur128_loudness_momentary);
        out.shortTermLufs = loudness(meter, ebur128_loudness_shortterm);
        out.integratedLufs = loudness(meter, ebur128_loudness_global);
        out.truePeakDb = decibels(truePeak);
        truePeak = 0.0;
        filled = 0;
        return true;
    }

    ebur128_state* meter;
    int channels_;
    size_t windowFrames;
    size_t filled = 0;
    double peak[MAX_METER_CHANNELS] = {};
    double squares[MAX_METER_CHANNELS] = {};
    double truePeak = 0.0;
};

// channels_ is declared first and so is clamped before the rings and scratch_ are sized from it.
// Two channels at 48000 for 2 seconds give 192000 samples a ring; scratch_ holds one window, 9600
// samples, the most that measureNow() pops at once.
LiveMeters::LiveMeters(int channels, int rate, double ringSeconds)
    : channels_(std::clamp(channels, 1, MAX_METER_CHANNELS)),
      rate_(rate),
      inputRing_(static_cast<size_t>(ringSeconds * rate) * static_cast<size_t>(channels_)),
      outputRing_(static_cast<size_t>(ringSeconds * rate) * static_cast<size_t>(channels_)),
      input_(std::make_unique<Side>(channels_, rate)),
      output_(std::make_unique<Side>(channels_, rate)),
      scratch_(static_cast<size_t>(rate / WINDOWS_PER_SECOND) * static_cast<size_t>(channels_)) {
    reading_.channels = channels_;
    reading_.rate = rate_;
    // Until a first window is complete readers see -inf; a zero would read as full scale.
    for (SideReading* side : {&reading_.input, &reading_.output}) {
        std::fill(std::begin(side->peakDb), std::end(side->peakDb), NO_LEVEL);
        std::fill(std::begin(side->rmsDb), std::end(side->rmsDb), NO_LEVEL);
        side->momentaryLufs = side->shortTermLufs = side->integratedLufs = NO_LEVEL;
        side->truePeakDb = NO_LEVEL;
    }
}

LiveMeters::~LiveMeters() { stop(); }

void LiveMeters::postInput(const float* interleaved, size_t frames) noexcept {
    inputRing_.push(interleaved, frames * static_cast<size_t>(channels_));
}

void LiveMeters::postOutput(const float* interleaved, size_t frames) noexcept {
    outputRing_.push(interleaved, frames * static_cast<size_t>(channels_));
}

void LiveMeters::start() {
    if (thread_.joinable()) return;
    // Cleared before the thread exists, so that a start after a stop() does not end at once.
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void LiveMeters::stop() {
    {
        // The flag is set under the lock so that it cannot change between run()'s check and its
        // wait; the wake-up would then be missed and the join would last up to a further period.
        std::lock_guard lock(wakeMutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Ends at once when stopped: what the rings still hold is of a stream
// that is over.
void LiveMeters::run() {
    std::unique_lock lock(wakeMutex_);
    while (!stopping_.load()) {
        // Unlocked while measuring, so that stop() can set the flag meanwhile.
        lock.unlock();
        measureNow();
        lock.lock();
        wake_.wait_for(lock, METER_PERIOD, [this] { return stopping_.load(); });
    }
}

void LiveMeters::measureNow() {
    std::lock_guard measuring(measuring_);
    const size_t channels = static_cast<size_t>(channels_);
    SideReading input{}, output{};
    bool inputDone = false, outputDone = false;
    std::vector<double> seconds;
    for (;;) {
        // Never more than one window at a time, so that each window ends
        // where it should.
        const size_t inputWant = (input_->windowFrames - input_->filled) * channels;
        // Both sides use scratch_, which works because the input's samples are consumed before the
        // output's are popped.
        const size_t inputGot = inputRing_.pop(scratch_.data(), inputWant);
        if (inputGot > 0 && input_->add(scratch_.data(), inputGot / channels, input))
            inputDone = true;
        const size_t outputWant = (output_->windowFrames - output_->filled) * channels;
        const size_t outputGot = outputRing_.pop(scratch_.data(), outputWant);
        if (outputGot > 0) {
            // Counted before the window is judged, so that lastOverAt_ includes the window's own
            // frames.
            outputFrames_ += outputGot / channels;
            if (output_->add(scratch_.data(), outputGot / channels, output)) {
                outputDone = true;
                // Judged inside the loop, so that each window counts when one call completes
                // several; `output` keeps just the latest.
                if (output.truePeakDb > ceilingDb_) {
                    ++windowsOver_;
                    lastOverAt_ = outputFrames_;
                }
            }
            historyFrames_ += outputGot / channels;
            if (historyFrames_ >= static_cast<uint64_t>(rate_)) {
                // The remainder is carried over, so the seconds do not drift. At a rate of 11025 a
                // window is 1102 frames: ten make 11020, the eleventh 12122, and 1097 stay for the
                // next second.
                historyFrames_ -= static_cast<uint64_t>(rate_);
                seconds.push_back(loudness(output_->meter, ebur128_loudness_shortterm));
            }
        }
        if (inputGot == 0 && outputGot == 0) break;
    }
    BlockMeters block;
    const bool posted = board_.read(block);
    // Taken only now, so that readers do not wait for the measuring above.
    std::lock_guard lock(mutex_);
    if (posted) {
        reading_.started = true;
        reading_.block = block;
        // The time is when the change was noticed; several refreshes between two calls get one
        // time.
        if (block.refreshes != lastRefreshes_) {
            lastRefreshes_ = block.refreshes;
            reading_.lastRefreshMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count();
        }
    }
    reading_.windowsOverCeiling = windowsOver_;
    reading_.lastOverAt = lastOverAt_;
    reading_.outputFrames = outputFrames_;
    // Without a complete window the previous levels stand, and the part gathered waits in its
    // Side.
    if (inputDone) reading_.input = input;
    if (outputDone) reading_.output = output;
    reading_.samplesDropped = inputRing_.dropped() + outputRing_.dropped();
    for (const double lufs : seconds) {
        history_.push_back(lufs);
        if (history_.size() > HISTORY_SECONDS) history_.pop_front();
    }
}

LiveReading LiveMeters::reading() const {
    std::lock_guard lock(mutex_);
    return reading_;
}

std::vector<double> LiveMeters::history() const {
    std::lock_guard lock(mutex_);
    return {history_.begin(), history_.end()};
}

}  // namespace vambrix::console
