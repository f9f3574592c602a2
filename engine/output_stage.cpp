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

// The ages' step and window in every lane.
struct HoldConstants {
    Int4 step, window;
};
constexpr HoldConstants HOLD_CONSTANTS = {Int4{} + 1, Int4{} + FINAL_HOLD_WINDOW};

// updatePeakHold with the four ages in one register: each stage takes a
// value that is equal or larger, or anything once its age passes the
// window; the first never rests below the floor. The same comparisons:
// holdA <= m is m >= holdA (false alike where a lane is not a number), and
// greaterOf(floor, x) gives floor > x ? floor : x, which is x < floor ?
// floor : x for equal values, -0 and NaN too. The ages are whole numbers
// up to the window and one past it, compared as 32-bit integers; the
// takes, whole-lane masks, narrowed to 32 bits for them.
void holdFinalPeaks(FinalPeakHold& h, Pair m, Pair floor) {
    const HoldConstants& k = constantsInMemory(HOLD_CONSTANTS);
    const Int4 ages = h.ages + k.step;
    const Int4 expired = ages > k.window;
    const PairMask takeA = eitherMask(lessOrEqual(h.holdA, m), widenedLow(expired));
    const Pair holdA = greaterOf(floor, choose(takeA, m, h.holdA));
    const PairMask takeB = eitherMask(lessOrEqual(h.holdB, holdA), widenedHigh(expired));
    h.holdB = choose(takeB, holdA, h.holdB);
    h.holdA = holdA;
    h.ages = clearedWhere(narrowed(takeA, takeB), ages);
}

// Attack always fast; release fast while the gain is below the running
// average of the smaller gain, slow above it.
void moveLimiterGain(FinalLimiter& l, const OutputValues& v, Pair average) {
    const Pair target = v.threshold / l.peak.holdB;
    Pair& gain = l.finalLimiterGain;
    const PairMask fast = eitherMask(lessThan(target, gain), lessThan(gain, average));
    const Pair release = selectByFlip(fast, pairOf(FINAL_FAST_COEF), v.slowRelease, v.releaseFlip);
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
