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
// the ceiling never adds loudness, and takes off less than it is given),
// and by MAX_STEP_DB at most.
//
// Driven hard enough, the ceiling flattens the loud parts while the gain
// still lifts the quiet ones, which the gating then counts in, so the
// integrated loudness stops rising, may fall, and at absurd gains (the
// noise floor itself squared off at the ceiling) even rises again a
// little. So once a step up bought less than MIN_SLOPE LU per dB, the
// target is out of reach and the search goes no higher: it turns back to
// the least gain that gives the loudest it found, to within
// LOUDEST_TOLERANCE_LU, halving the span between the highest gain short
// of that and the lowest one within it while it is wider than
// RETREAT_RESOLUTION_DB. Below it may lie a gain known to leave the
// ceiling untouched (belowCeiling), where the loudness is the spool's
// own plus the gain. The gain to use is always one whose loudness is
// known: the closest to a target in reach, else the least loud-enough.
class GainSearch {
public:
    explicit GainSearch(double firstGainDb) : gainDb_(firstGainDb), closest_{firstGainDb, NAN} {}

    // `gainDb` keeps every peak under the ceiling and so gives `lufs`
    // without measuring; the lowest the search turns back to.
    void belowCeiling(double gainDb, double lufs) { known_[0] = {gainDb, lufs}; }

    // The gain to measure next.
    double gainDb() const { return gainDb_; }
    // The gain to use, and its loudness.
    double bestGainDb() const { return best().gainDb; }
    double bestLufs() const { return best().lufs; }
    // More gain no longer brought meaningfully more loudness.
    bool outOfReach() const { return outOfReach_; }
    // Out of reach, and the least gain that gives the loudest is found to
    // within RETREAT_RESOLUTION_DB: nothing more to measure.
    bool settled() const { return settled_; }

    // `lufs` was measured with gainDb(); moves on to the next guess.
    void measured(double lufs, double targetLufs) {
        if (!std::isfinite(lufs) || settled_ || count_ == MAX_MEASURED) return;
        const Point last = count_ > 0 ? known_[count_] : Point{};
        known_[++count_] = {gainDb_, lufs};
        if (outOfReach_) {
            turnBack();
            return;
        }
        if (!std::isfinite(closest_.lufs) ||
            std::abs(targetLufs - lufs) < std::abs(targetLufs - closest_.lufs))
            closest_ = {gainDb_, lufs};
        double slope = 1.0;
        if (count_ > 1 && last.gainDb != gainDb_) {
            slope = (lufs - last.lufs) / (gainDb_ - last.gainDb);
            if (slope < MIN_SLOPE && lufs < targetLufs) {
                outOfReach_ = true;
                turnBack();
                return;
            }
            slope = std::clamp(slope, MIN_SLOPE, 1.0);
        }
        gainDb_ += std::min((targetLufs - lufs) / slope, MAX_STEP_DB);
    }

    // A dB of gain that adds less loudness than this is not worth having.
    static constexpr double MIN_SLOPE = 0.05;
    // One step goes this far at most: a slope measured where the ceiling has
    // only started to flatten the loud parts promises more than the gain
    // beyond it gives.
    static constexpr double MAX_STEP_DB = 12.0;
    // As loud as the loudest found, for a target out of reach.
    static constexpr double LOUDEST_TOLERANCE_LU = 0.1;
    static constexpr double RETREAT_RESOLUTION_DB = 1.0;

private:
    struct Point {
        double gainDb = NAN;
        double lufs = NAN;
    };
    static constexpr int MAX_MEASURED = 16;

    const Point& best() const { return outOfReach_ ? leastLoudEnough_ : closest_; }

    // From everything known: the least gain within the tolerance of the
    // loudest, and the next gain to measure, halfway down to the highest
    // gain short of it.
    void turnBack() {
        double loudest = -INFINITY;
        for (int i = 0; i <= count_; ++i)
            if (std::isfinite(known_[i].lufs)) loudest = std::max(loudest, known_[i].lufs);
        leastLoudEnough_ = Point{INFINITY, NAN};
        for (int i = 0; i <= count_; ++i)
            if (known_[i].lufs >= loudest - LOUDEST_TOLERANCE_LU &&
                known_[i].gainDb < leastLoudEnough_.gainDb)
                leastLoudEnough_ = known_[i];
        double shortGainDb = -INFINITY;
        for (int i = 0; i <= count_; ++i)
            if (known_[i].gainDb < leastLoudEnough_.gainDb)
                shortGainDb = std::max(shortGainDb, known_[i].gainDb);
        settled_ = !std::isfinite(shortGainDb) ||
                   leastLoudEnough_.gainDb - shortGainDb <= RETREAT_RESOLUTION_DB ||
                   count_ == MAX_MEASURED;
        if (!settled_) gainDb_ = 0.5 * (shortGainDb + leastLoudEnough_.gainDb);
    }

    double gainDb_;
    // [0]: the gain below the ceiling, if known; then the measurements.
    Point known_[MAX_MEASURED + 1];
    int count_ = 0;
    Point closest_;
    Point leastLoudEnough_;
    bool outOfReach_ = false;
    bool settled_ = false;
};

}  // namespace vambrix::tools
