// A look-ahead limiter on the true peak, the last stage before the samples
// are quantised: what it lets through never rises above its ceiling
// between samples either, as an oversampling meter reads it.
//
// Per frame it finds the highest magnitude of the stretch from a sample
// to the next in every channel: the samples themselves and the points
// between them, interpolated at four times the rate (TruePeakInterpolator),
// and where those come within a few dB of the ceiling, the peak libebur128
// reads there too (MeterPeaks), whichever is higher. Stretches whose
// samples are too low for any point between them to come that near are
// not interpolated at all. It asks for the gain that brings that peak to
// the ceiling, less a small margin. The gain that is applied is the lowest
// asked for within a hold around each frame, rising again with a one-pole
// release, and smoothed by two moving averages so that it changes without
// corners. The hold reaches far enough on both sides of every frame that
// each peak, and the meters' interpolation around it, gets at most the
// gain it asked for. All channels get the same gain.
//
// Where no peak comes within the margin of the ceiling the gain is exactly
// 1 and the samples come out as they went in, only later by latency()
// frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "after_engine/gain_smoothing.h"
#include "metering/meter_peaks.h"
#include "metering/true_peak_interpolator.h"

namespace vambrix::tools {

class TruePeakCeiling {
public:
    TruePeakCeiling(int channels, int sampleRate, double ceilingDbtp);

    // Frames from a frame going in to the same frame coming out.
    int32_t latency() const { return latency_; }
    int channels() const { return channels_; }

    // One frame of `channels` samples in, the frame latency() frames
    // earlier out (silence before the first); `in` and `out` may be the
    // same.
    void step(const float* in, float* out);
    // step() over `frames` interleaved frames.
    void process(const float* in, float* out, size_t frames);

    // The lowest gain applied so far (1: the ceiling never acted).
    double lowestGain() const { return lowestGain_; }
    // The lowest gain applied since the last call (or the start), and
    // starts over: 1 where the ceiling did not act in between.
    double takeLowestGain() {
        const double lowest = lowestSinceTaken_;
        lowestSinceTaken_ = 1.0;
        return lowest;
    }

private:
    // Frames whose points are interpolated at a time by process().
    static constexpr size_t CHUNK_FRAMES = 64;

    // step() once the interpolator has given the frame's `points`.
    void stepWith(const float* in, float* out, double points);

    int channels_;
    double ceiling_;  // linear, with the margin taken off
    // Peaks from this level up are read by libebur128 as well.
    double watched_;
    TruePeakInterpolator interpolator_;
    MeterPeaks meterPeaks_;
    MovingAverage firstAverage_;
    MovingAverage secondAverage_;
    int32_t latency_;
    SlidingMinimum hold_;
    OnePoleRelease release_;
    // Nothing asked for within the hold and the gain back at exactly 1: a
    // frame that asks for nothing leaves every piece of the gain as it is.
    bool resting_ = true;
    // The last latency_ + 1 frames in; `next_` is the slot the next one
    // goes to.
    std::vector<float> history_;
    int32_t historyFrames_;
    int32_t next_ = 0;
    double lowestGain_ = 1.0;
    double lowestSinceTaken_ = 1.0;
};

}  // namespace vambrix::tools
