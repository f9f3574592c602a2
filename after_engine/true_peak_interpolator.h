// The peaks between samples: each stretch from one sample to the next,
// interpolated at eight times the sample rate by a Kaiser-windowed sinc
// (one polyphase branch per point between two samples).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vambrix::tools {

class TruePeakInterpolator {
public:
    // Points per sample.
    static constexpr int FACTOR = 8;

    // `quietBelow`: a peak at or below this level needs no exact figure;
    // stretches whose every sample within reach is low enough that no
    // point between can rise above it are not interpolated.
    TruePeakInterpolator(int channels, double quietBelow);

    // Frames the interpolation reaches ahead: push() reads the stretch
    // that starts this many frames before the frame pushed.
    static constexpr int32_t reach() { return HALF_TAPS; }

    // Takes one frame of `channels` samples; returns the highest magnitude,
    // over all channels, of the stretch from the sample reach() frames back
    // (included) to the next one, or a figure at or below `quietBelow`
    // when that stretch cannot rise above it.
    double push(const float* frame);

private:
    static constexpr int32_t HALF_TAPS = 24;
    static constexpr int32_t TAPS = 2 * HALF_TAPS;
    static constexpr size_t POINTS = FACTOR - 1;
    using Points = std::array<float, FACTOR>;  // the last one stays 0

    int channels_;
    // For each of the TAPS samples, oldest first, its weight in each point.
    std::array<Points, TAPS> weights_{};
    // A sample at or below this cannot lift any point above quietBelow.
    double quietSample_;
    int32_t framesSinceLoud_ = TAPS;
    // Per channel the last TAPS samples, written twice (at i and at
    // i + TAPS) so that they can always be read as one run.
    std::vector<float> history_;
    int32_t next_ = 0;
    // Per channel the last point between the previous two samples.
    std::vector<double> lastPoint_;
};

}  // namespace vambrix::tools
