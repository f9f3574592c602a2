#include "metering/true_peak_interpolator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/frame.h"
#include "metering/true_peak_points.h"

namespace vambrix::tools {

#if defined(VAMBRIX_TRUE_PEAK_AVX2)
inline namespace avx2 {
void stretchPoints(const float* run, const float* weights, float* points);
float stretchPeak(const float* run, const float* weights, float* last);
void stretchPeaks(const float* run, const float* weights, float* last, float* peaks);
}  // namespace avx2
#endif

namespace {

// About 45 dB of side-lobe rejection from 32 taps: each point of a tone up
// to 20 kHz at 44.1 kHz lies within 4 % of full scale of the band-limited
// curve, and below 18 kHz within 0.04 %. Brighter content reads a little
// low, as the meters' own interpolators read it.
constexpr double KAISER_BETA = 6.0;
constexpr int32_t HALF_TAPS = TruePeakInterpolator::reach();
constexpr size_t LANES = TruePeakInterpolator::LANES;
constexpr size_t LANES_PER_CHANNEL = LANES / 2;
// Places between two samples where the overshoot bound is taken.
constexpr int BOUND_PLACES = 64;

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

// Tap j's weight at `offset` samples past the sample HALF_TAPS - 1 taps in
// from the oldest: tap j holds the sample j - (HALF_TAPS - 1) places from
// there.
double weightAt(double offset, int32_t j) {
    const double t = offset - static_cast<double>(j - (HALF_TAPS - 1));
    return sinc(t) * kaiser(t / HALF_TAPS);
}

struct Filter {
    std::vector<float> weights;
    double overshootBound = 1.0;
};

// Each tap's weights in lanes and the bound on the curve's overshoot.
Filter makeFilter() {
    Filter filter;
    filter.weights.assign(static_cast<size_t>(TruePeakInterpolator::TAPS) * LANES, 0.0f);
    for (int32_t j = 0; j < TruePeakInterpolator::TAPS; ++j) {
        for (size_t p = 0; p < LANES_PER_CHANNEL; ++p) {
            // Lane 0 is the sample itself, exactly.
            const float weight =
                p == 0 ? (j == HALF_TAPS - 1 ? 1.0f : 0.0f)
                       : static_cast<float>(
                             weightAt(static_cast<double>(p) / TruePeakInterpolator::FACTOR, j));
            filter.weights[static_cast<size_t>(j) * LANES + p] = weight;
            filter.weights[static_cast<size_t>(j) * LANES + LANES_PER_CHANNEL + p] = weight;
        }
    }
    // Not only at the points: anywhere between two samples.
    double bound = 1.0;
    for (int place = 1; place < BOUND_PLACES; ++place) {
        double sum = 0.0;
        for (int32_t j = 0; j < TruePeakInterpolator::TAPS; ++j)
            sum += std::abs(weightAt(static_cast<double>(place) / BOUND_PLACES, j));
        bound = std::max(bound, sum);
    }
    filter.overshootBound = bound;
    return filter;
}

}  // namespace

TruePeakInterpolator::TruePeakInterpolator(int channels, double quietBelow)
    : channels_(channels),
      pairs_((channels + 1) / 2),
      history_(static_cast<size_t>(pairs_ * 2 * RING) * LANES, 0.0f),
      lastPoints_(static_cast<size_t>(pairs_) * LANES, 0.0f),
      pointsStep_(baseline::stretchPoints),
      peakStep_(baseline::stretchPeak),
      peaksStep_(baseline::stretchPeaks) {
#if defined(VAMBRIX_TRUE_PEAK_AVX2)
    // The compilation the engine's own chain runs.
    if (chainPathInUse() == ChainPath::Avx2) {
        pointsStep_ = avx2::stretchPoints;
        peakStep_ = avx2::stretchPeak;
        peaksStep_ = avx2::stretchPeaks;
    }
#endif
    // The same for every interpolator: made once.
    static const Filter filter = makeFilter();
    weights_ = filter.weights;
    overshootBound_ = filter.overshootBound;
    setQuietBelow(quietBelow);
}

void TruePeakInterpolator::setQuietBelow(double quietBelow) {
    loudSample_ = static_cast<float>(quietBelow / overshootBound_);
}

bool TruePeakInterpolator::store(const float* frame, int32_t slot) {
    float loudest = 0.0f;
    for (int pair = 0; pair < pairs_; ++pair) {
        const float left = frame[2 * pair];
        // An odd channel count leaves the last pair's second channel silent.
        const float right = 2 * pair + 1 < channels_ ? frame[2 * pair + 1] : 0.0f;
        float* ring = &history_[static_cast<size_t>(pair * 2 * RING) * LANES];
        for (const int32_t at : {slot, slot + RING}) {
            float* lanes = ring + static_cast<size_t>(at) * LANES;
            std::fill(lanes, lanes + LANES_PER_CHANNEL, left);
            std::fill(lanes + LANES_PER_CHANNEL, lanes + LANES, right);
        }
        loudest = std::max({loudest, std::abs(left), std::abs(right)});
    }
    framesSinceLoud_ = loudest > loudSample_ ? 0 : std::min(framesSinceLoud_ + 1, TAPS);
    return framesSinceLoud_ < TAPS;
}

double TruePeakInterpolator::push(const float* frame) {
    const int32_t slot = nextSlot();
    const bool wasQuiet = framesSinceLoud_ >= TAPS;
    return store(frame, slot) ? peakAt(slot, wasQuiet) : 0.0;
}

void TruePeakInterpolator::push(const float* frames, size_t count, double* peaks) {
    const auto channels = static_cast<size_t>(channels_);
    size_t i = 0;
    while (i < count) {
        const int32_t slot = nextSlot();
        const bool wasQuiet = framesSinceLoud_ >= TAPS;
        if (!store(frames + i * channels, slot)) {
            peaks[i++] = 0.0;
            continue;
        }
        if (i + 1 == count) {
            peaks[i++] = peakAt(slot, wasQuiet);
            continue;
        }
        if (store(frames + (i + 1) * channels, nextSlot())) {
            peaksAt(slot, wasQuiet, peaks + i);
        } else {
            peaks[i] = peakAt(slot, wasQuiet);
            peaks[i + 1] = 0.0;
        }
        i += 2;
    }
}

double TruePeakInterpolator::peakAt(int32_t slot, bool wasQuiet) {
    double peak = 0.0;
    for (int pair = 0; pair < pairs_; ++pair) {
        const float* run =
            &history_[static_cast<size_t>(pair * 2 * RING + runStart(slot)) * LANES];
        float* last = &lastPoints_[static_cast<size_t>(pair) * LANES];
        // After a quiet stretch, the one before is interpolated first.
        if (wasQuiet) pointsStep_(run, weights_.data(), last);
        peak = std::max(peak, static_cast<double>(peakStep_(run + LANES, weights_.data(), last)));
    }
    return peak;
}

void TruePeakInterpolator::peaksAt(int32_t slot, bool wasQuiet, double* peaks) {
    peaks[0] = 0.0;
    peaks[1] = 0.0;
    for (int pair = 0; pair < pairs_; ++pair) {
        const float* run =
            &history_[static_cast<size_t>(pair * 2 * RING + runStart(slot)) * LANES];
        float* last = &lastPoints_[static_cast<size_t>(pair) * LANES];
        if (wasQuiet) pointsStep_(run, weights_.data(), last);
        float two[2];
        peaksStep_(run + LANES, weights_.data(), last, two);
        peaks[0] = std::max(peaks[0], static_cast<double>(two[0]));
        peaks[1] = std::max(peaks[1], static_cast<double>(two[1]));
    }
}

}  // namespace vambrix::tools
