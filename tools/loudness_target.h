// The loudness target: one gain over a whole render, the difference
// between the integrated loudness wanted and the loudness measured before
// it, corrected for what the true-peak ceiling after it takes away.
#pragma once

#include <cmath>
#include <cstdint>

namespace vambrix::tools {

// Near enough: a correction smaller than this is not worth another pass.
inline constexpr double TARGET_TOLERANCE_LU = 0.05;

class TargetGain {
public:
    explicit TargetGain(double decibels) : decibels_(decibels), gain_(std::pow(10.0, decibels / 20.0)) {}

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

}  // namespace vambrix::tools
