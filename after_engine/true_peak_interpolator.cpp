#include "after_engine/true_peak_interpolator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vambrix::tools {
namespace {

// About 60 dB of side-lobe rejection, and a narrow transition at the
// Nyquist frequency, which bright material has much of its peaks in.
constexpr double KAISER_BETA = 8.0;

double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

// The window over -1..1.
double kaiser(double x) {
    const double inside = std::max(0.0, 1.0 - x * x);
    return std::cyl_bessel_i(0.0, KAISER_BETA * std::sqrt(inside)) /
           std::cyl_bessel_i(0.0, KAISER_BETA);
}

// The magnitude at curve[i], or where it is a local peak of the
// magnitude, the top of the parabola through it and its neighbours: the
// points are 1/FACTOR of a sample apart, and a bright peak can fall
// between them.
double peakNear(const std::array<double, TruePeakInterpolator::FACTOR + 2>& curve, size_t i) {
    const double sign = curve[i] < 0.0 ? -1.0 : 1.0;
    const double before = sign * curve[i - 1], at = sign * curve[i], after = sign * curve[i + 1];
    if (before > at || after > at) return at;
    const double bend = before - 2.0 * at + after;
    if (bend >= 0.0) return at;
    const double offset = (before - after) / (2.0 * bend);
    return at - (before - after) * offset / 4.0;
}

}  // namespace

TruePeakInterpolator::TruePeakInterpolator(int channels, double quietBelow)
    : channels_(channels),
      history_(static_cast<size_t>(channels * 2 * TAPS), 0.0f),
      lastPoint_(static_cast<size_t>(channels), 0.0) {
    // Point p lies (p + 1) / FACTOR past the sample HALF_TAPS - 1 taps in
    // from the oldest; tap j holds the sample j - (HALF_TAPS - 1) places
    // from there.
    double largestSum = 1.0;
    for (size_t p = 0; p < POINTS; ++p) {
        double sum = 0.0;
        for (int32_t j = 0; j < TAPS; ++j) {
            const double t = static_cast<double>(p + 1) / FACTOR -
                             static_cast<double>(j - (HALF_TAPS - 1));
            const double weight = sinc(t) * kaiser(t / HALF_TAPS);
            weights_[static_cast<size_t>(j)][p] = static_cast<float>(weight);
            sum += std::abs(weight);
        }
        largestSum = std::max(largestSum, sum);
    }
    quietSample_ = quietBelow / largestSum;
}

double TruePeakInterpolator::push(const float* frame) {
    bool loud = false;
    for (int c = 0; c < channels_; ++c) {
        float* ring = &history_[static_cast<size_t>(c * 2 * TAPS)];
        ring[next_] = frame[c];
        ring[next_ + TAPS] = frame[c];
        loud = loud || std::abs(frame[c]) > quietSample_;
    }
    next_ = (next_ + 1) % TAPS;
    framesSinceLoud_ = loud ? 0 : std::min(framesSinceLoud_ + 1, TAPS);
    if (framesSinceLoud_ >= TAPS) {
        std::fill(lastPoint_.begin(), lastPoint_.end(), 0.0);
        return 0.0;
    }

    double peak = 0.0;
    for (int c = 0; c < channels_; ++c) {
        // The last TAPS samples, oldest first.
        const float* run = &history_[static_cast<size_t>(c * 2 * TAPS + next_)];
        // Two sums over alternate taps, which the processor can run side by side.
        Points points{}, odd{};
        for (size_t j = 0; j < TAPS; j += 2) {
            for (size_t p = 0; p < FACTOR; ++p) points[p] += weights_[j][p] * run[j];
            for (size_t p = 0; p < FACTOR; ++p) odd[p] += weights_[j + 1][p] * run[j + 1];
        }
        // The stretch's curve: the point before its sample, the sample, the
        // points between, and the next sample.
        std::array<double, FACTOR + 2> curve{};
        curve[0] = lastPoint_[static_cast<size_t>(c)];
        curve[1] = run[HALF_TAPS - 1];
        for (size_t p = 0; p < POINTS; ++p) curve[p + 2] = points[p] + odd[p];
        curve[FACTOR + 1] = run[HALF_TAPS];
        lastPoint_[static_cast<size_t>(c)] = curve[FACTOR];
        for (size_t i = 1; i <= FACTOR; ++i) peak = std::max(peak, peakNear(curve, i));
    }
    return peak;
}

}  // namespace vambrix::tools
