#include "engine/output_stage.h"

#include <cmath>

namespace vambrix {
VAMBRIX_ISA_BEGIN
namespace {

// Puts this frame's value into its slot and returns the one entered 43
// frames before (zero in the first 43 frames after load), moving on to
// the next slot. The slots are taken in falling order, so that the
// borrow of the step down is the test for the wrap.
Pair passThroughFinalRing(OutputStage& s, Pair entered) {
    const uint32_t slot = s.finalSlot;
    const Pair delayed = s.finalRing[slot];
    s.finalRing[slot] = entered;
    uint32_t next;
    if (__builtin_sub_overflow(slot, 1u, &next)) next = FINAL_RING_SLOTS - 1;
    s.finalSlot = next;
    return delayed;
}

#if defined(__SSE2__)
// take ? x : h in every lane, take a mask of whole lanes.
__m128d choose(__m128d take, __m128d x, __m128d h) {
#if defined(__AVX__)
    return _mm_blendv_pd(h, x, take);
#else
    return _mm_or_pd(_mm_and_pd(take, x), _mm_andnot_pd(take, h));
#endif
}

// The ages' step and window in every lane. GCC's AVX code would make
// each of them anew in every frame from a general register: there they are
// read through opaque, which makes them memory operands.
struct HoldConstants {
    Int4 step, window;
};
constexpr HoldConstants HOLD_CONSTANTS = {Int4{} + 1, Int4{} + FINAL_HOLD_WINDOW};
#if defined(__AVX__)
const HoldConstants& holdConstants() { return opaque(HOLD_CONSTANTS); }
#else
const HoldConstants& holdConstants() { return HOLD_CONSTANTS; }
#endif

// updatePeakHold with the four ages in one register: each stage takes a
// value that is equal or larger, or anything once its age passes the
// window; the first never rests below the floor. The same comparisons:
// holdA <= m is m >= holdA (false alike where a lane is not a number), and
// maxpd(floor, x) gives floor > x ? floor : x, which is x < floor ? floor
// : x for equal values, -0 and NaN too. The ages are whole numbers up to
// the window and one past it, compared as 32-bit integers; the takes,
// whole-lane masks, narrowed to 32 bits for them.
void holdFinalPeaks(FinalPeakHold& h, Pair m, Pair floor) {
    const HoldConstants& k = holdConstants();
    const __m128i ages =
        _mm_add_epi32(reinterpret_cast<__m128i>(h.ages), reinterpret_cast<__m128i>(k.step));
    const __m128i expired = _mm_cmpgt_epi32(ages, reinterpret_cast<__m128i>(k.window));
    const __m128d expiredA = _mm_castsi128_pd(_mm_shuffle_epi32(expired, 0x50));
    const __m128d expiredB = _mm_castsi128_pd(_mm_shuffle_epi32(expired, 0xfa));
    const __m128d takeA = _mm_or_pd(_mm_cmple_pd(h.holdA, m), expiredA);
    const Pair holdA = _mm_max_pd(floor, choose(takeA, m, h.holdA));
    const __m128d takeB = _mm_or_pd(_mm_cmple_pd(h.holdB, holdA), expiredB);
    h.holdB = choose(takeB, holdA, h.holdB);
    h.holdA = holdA;
    const __m128i taken =
        _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(takeA), _mm_castpd_ps(takeB), 0x88));
    h.ages = reinterpret_cast<Int4>(_mm_andnot_si128(taken, ages));
}
#else
// The same hold in vector operations of the compiler's, for processors
// without SSE2: each lane takes the same comparisons and choices.
void holdFinalPeaks(FinalPeakHold& h, Pair m, Pair floor) {
    const Int4 ages = h.ages + 1;
    const Int4 expired = ages > FINAL_HOLD_WINDOW;
    const PairMask takeA = (h.holdA <= m) | PairMask{expired[0], expired[1]};
    Pair holdA = takeA ? m : h.holdA;
    holdA = floor > holdA ? floor : holdA;
    const PairMask takeB = (h.holdB <= holdA) | PairMask{expired[2], expired[3]};
    h.holdB = takeB ? holdA : h.holdB;
    h.holdA = holdA;
    const Int4 taken = {static_cast<int32_t>(takeA[0]), static_cast<int32_t>(takeA[1]),
                        static_cast<int32_t>(takeB[0]), static_cast<int32_t>(takeB[1])};
    h.ages = ages & ~taken;
}
#endif

// Attack always fast; release fast while the gain is below the running
// average of the smaller gain, slow above it.
void moveLimiterGain(FinalLimiter& l, const OutputValues& v, Pair average) {
    const Pair target = v.threshold / l.peak.holdB;
    Pair& gain = l.finalLimiterGain;
#if defined(__AVX__) || !defined(__SSE2__)
    const PairMask fast = (target < gain) | (gain < average);
    const Pair release = select(fast, pairOf(FINAL_FAST_COEF), v.slowRelease);
#else
    // The same choice bit for bit, in two steps where SSE2 has no blend
    // (the comparisons as intrinsics: GCC takes the or of two vector
    // comparisons apart lane by lane when it is not a select's mask).
    const __m128d fast = _mm_or_pd(_mm_cmplt_pd(target, gain), _mm_cmplt_pd(gain, average));
    const Pair release =
        _mm_xor_pd(v.slowRelease, _mm_and_pd(fast, reinterpret_cast<__m128d>(v.releaseFlip)));
#endif
    gain = onePole(gain, target, release);

    Pair input = gain;
    for (Pair& smoother : l.gainSmooth) {
        smoother = onePole(smoother, input, pairOf(FINAL_FAST_COEF));
        input = smoother;
    }
}

}  // namespace

OutputValues outputValues(const EngineParams& p) {
    OutputValues v = {pairOf(p.emphasisA),         pairOf(p.emphasisB),
                      pairOf(p.FinalGain),         pairOf(p.final_threshold),
                      pairOf(p.final_slowrelease), pairOf(p.final_average_t),
                      {},
                      p.GateLevelDetector_detecttime};
    v.releaseFlip = reinterpret_cast<PairMask>(pairOf(FINAL_FAST_COEF)) ^
                    reinterpret_cast<PairMask>(v.slowRelease);
    return v;
}

StereoValue runOutputStage(OutputStage& s, const OutputValues& values, double mixL, double mixR) {
    // First-order pre-emphasis: y = A x + B x_previous.
    const Pair mix = {mixL, mixR};
    const Pair y = values.emphasisA * mix + values.emphasisB * s.emphasisPrev;
    s.emphasisPrev = mix;

    const Pair entered = y * values.finalGain;
    const Pair delayed = passThroughFinalRing(s, entered);
    holdFinalPeaks(s.limiter.peak, absLanes(entered), values.threshold);

    // The smaller of the two gains, left < right ? left : right, and its
    // running average, both in both lanes.
    const Pair gain = s.limiter.finalLimiterGain;
    const Pair left = bothLanes<0>(gain);
    const Pair right = bothLanes<1>(gain);
    const Pair smaller = select(left < right, left, right);
    const Pair average = onePole(pairOf(s.finalGainAverage), smaller, values.averageTime);
    s.finalGainAverage = average[0];
    moveLimiterGain(s.limiter, values, average);

    const Pair v = s.limiter.gainSmooth[FINAL_SMOOTHERS - 1] * delayed;
    // Each channel squared, then the two added, left first.
    const Pair squares = v * v;
    const double power = squares[0] + bothLanes<1>(squares)[0];
    s.gatePower = onePole(s.gatePower, power, values.gateTime);
    s.gateLevel = sqrtOf(s.gatePower);
    return {v[0], v[1]};
}

VAMBRIX_ISA_END

}  // namespace vambrix
