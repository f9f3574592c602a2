#include "metering/true_peak_points.h"

#include <cstdint>
#include <cstring>

#include "metering/true_peak_interpolator.h"

// The eight-lane vectors pass only between functions inlined into the two
// steps below, never across a call another compilation makes: the baseline
// compilation's note that such a vector is passed differently without AVX
// does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vambrix::tools {

VAMBRIX_ISA_BEGIN

namespace {

using Lanes = float __attribute__((vector_size(32)));
using Bits = int32_t __attribute__((vector_size(32)));

constexpr int32_t TAPS = TruePeakInterpolator::TAPS;
constexpr int32_t SAMPLE_TAP = TruePeakInterpolator::reach() - 1;
constexpr size_t LANES = TruePeakInterpolator::LANES;

inline Lanes load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

inline Bits bitsOf(Lanes v) {
    Bits b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline Lanes lanesOf(Bits b) {
    Lanes v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Two sums over alternate taps, which the processor can run side by side,
// added at the end: every lane takes the same steps in the same order.
inline Lanes points(const float* run, const float* weights) {
    Lanes even{}, odd{};
    for (int32_t j = 0; j < TAPS; j += 2) {
        even += load(weights + j * LANES) * load(run + j * LANES);
        odd += load(weights + (j + 1) * LANES) * load(run + (j + 1) * LANES);
    }
    return even + odd;
}

// The same for two stretches, the second a frame after the first, side by
// side: each lane of each takes the steps points() takes.
inline void pointsOfTwo(const float* run, const float* weights, Lanes& first, Lanes& second) {
    Lanes even{}, odd{}, nextEven{}, nextOdd{};
    for (int32_t j = 0; j < TAPS; j += 2) {
        const Lanes w = load(weights + j * LANES), nextW = load(weights + (j + 1) * LANES);
        even += w * load(run + j * LANES);
        odd += nextW * load(run + (j + 1) * LANES);
        nextEven += w * load(run + (j + 1) * LANES);
        nextOdd += nextW * load(run + (j + 2) * LANES);
    }
    first = even + odd;
    second = nextEven + nextOdd;
}

// The highest magnitude over the stretch whose lanes are `at` (see
// stretchPeak()).
inline float peakOf(const Lanes at, const float* run, float* last) {
    const Lanes before = __builtin_shufflevector(load(last), at, 3, 8, 9, 10, 7, 12, 13, 14);
    const Lanes after = __builtin_shufflevector(at, load(run + (SAMPLE_TAP + 1) * LANES),
                                                1, 2, 3, 8, 5, 6, 7, 12);
    store(last, at);
    // Every lane turned positive by its own sign, its neighbours with it.
    const Bits sign = bitsOf(at) & INT32_MIN;
    const Lanes magnitude = lanesOf(bitsOf(at) & INT32_MAX);
    const Lanes b = lanesOf(bitsOf(before) ^ sign), c = lanesOf(bitsOf(after) ^ sign);
    const Lanes bend = (b + c) - (magnitude + magnitude);
    const Lanes slope = b - c;
    const Lanes top = magnitude - slope * slope / (8.0f * bend);
    const Bits peaked = (b <= magnitude) & (c <= magnitude) & (bend < 0.0f);
    Lanes highest = lanesOf((bitsOf(top) & peaked) | (bitsOf(magnitude) & ~peaked));
    highest = highest > __builtin_shufflevector(highest, highest, 4, 5, 6, 7, 0, 1, 2, 3)
                  ? highest
                  : __builtin_shufflevector(highest, highest, 4, 5, 6, 7, 0, 1, 2, 3);
    highest = highest > __builtin_shufflevector(highest, highest, 2, 3, 0, 1, 6, 7, 4, 5)
                  ? highest
                  : __builtin_shufflevector(highest, highest, 2, 3, 0, 1, 6, 7, 4, 5);
    return highest[0] > highest[1] ? highest[0] : highest[1];
}


}  // namespace

void stretchPoints(const float* run, const float* weights, float* out) {
    store(out, points(run, weights));
}

float stretchPeak(const float* run, const float* weights, float* last) {
    return peakOf(points(run, weights), run, last);
}

void stretchPeaks(const float* run, const float* weights, float* last, float* peaks) {
    Lanes first, second;
    pointsOfTwo(run, weights, first, second);
    peaks[0] = peakOf(first, run, last);
    peaks[1] = peakOf(second, run + LANES, last);
}

VAMBRIX_ISA_END

}  // namespace vambrix::tools
