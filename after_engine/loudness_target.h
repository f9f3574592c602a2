// The loudness target: one gain over a whole render, the difference
// between the integrated loudness wanted and the loudness measured before
// it, corrected for what the true-peak ceiling after it takes away.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/units.h"

namespace vambrix::tools {

// Near enough: a correction smaller than this is not worth another pass.
inline constexpr double TARGET_TOLERANCE_LU = 0.05;
// What --target promises; an output left farther off is warned of.
inline constexpr double TARGET_REACHED_LU = 0.3;

class TargetGain {
public:
    explicit TargetGain(double decibels) : decibels_(decibels), gain_(gainFromDecibels(decibels)) {}

    static constexpr int32_t latency() { return 0; }
    double decibels() const { return decibels_; }

    // One frame of `channels` samples; `in` and `out` may be the same.
    void step(const float* in, float* out, int channels) const {
        for (int c = 0; c < channels; ++c) out[c] = static_cast<float>(in[c] * gain_);
    }

private:
    double decibels_;
    double gain_;
};

// The gain that moves `measuredLufs` to `targetLufs`, added to the gain
// `currentDb` it was measured with. Silence (or a file too short to
// measure) gets no gain.
inline double correctedGainDb(double currentDb, double measuredLufs, double targetLufs) {
    if (!std::isfinite(measuredLufs)) return currentDb;
    return currentDb + (targetLufs - measuredLufs);
}

// The search for the gain that lands on the target through a ceiling,
// which takes more loudness off the more it is driven: each measurement
// moves the gain by what is missing, divided by how much the loudness
// moved per dB of gain between the last two measurements (1 at first:
// the ceiling never adds loudness, and takes off less than it is given).
// Driven hard enough, the ceiling flattens the loud parts while the gain
// still lifts the quiet ones, which the gating then counts in, so the
// integrated loudness can stop rising and even fall: once a step up has
// not made it louder the target is out of reach, and the search stops.
// The gain to use is always one that was measured, the closest found.
class GainSearch {
public:
    explicit GainSearch(double firstGainDb) : gainDb_(firstGainDb), bestGainDb_(firstGainDb) {}
    // The gain to measure next.
    double gainDb() const { return gainDb_; }
    // The measured gain that came closest to the target, and its loudness.
    double bestGainDb() const { return bestGainDb_; }
    double bestLufs() const { return bestLufs_; }
    // More gain no longer brought more loudness.
    bool outOfReach() const { return outOfReach_; }

    // `lufs` was measured with gainDb(); moves on to the next guess.
    void measured(double lufs, double targetLufs) {
        if (!std::isfinite(lufs)) return;
        if (!std::isfinite(bestLufs_) ||
            std::abs(targetLufs - lufs) < std::abs(targetLufs - bestLufs_)) {
            bestGainDb_ = gainDb_;
            bestLufs_ = lufs;
        }
        double slope = 1.0;
        if (lastGainDb_ != gainDb_ && std::isfinite(lastLufs_)) {
            slope = (lufs - lastLufs_) / (gainDb_ - lastGainDb_);
            if (slope <= 0.0 && lufs < targetLufs) {
                outOfReach_ = true;
                return;
            }
            slope = std::clamp(slope, MIN_SLOPE, 1.0);
        }
        lastGainDb_ = gainDb_;
        lastLufs_ = lufs;
        gainDb_ += (targetLufs - lufs) / slope;
    }

private:
    // However hard the ceiling is driven, a dB of gain adds some loudness.
    static constexpr double MIN_SLOPE = 0.05;
    double gainDb_;
    double bestGainDb_;
    double bestLufs_ = NAN;
    double lastGainDb_ = NAN;
    double lastLufs_ = NAN;
    bool outOfReach_ = false;
};

}  // namespace vambrix::tools
