#include "engine/output_stage.h"

#include <cmath>
#include <cstddef>

namespace vambrix {
VAMBRIX_ISA_BEGIN
namespace {

// The working values a freshly loaded library starts from.
constexpr OutputStage OUTPUT_STAGE_AT_LOAD{};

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

// Attack always fast; release fast while the gain is below the running
// average of the smaller gain, slow above it.
void moveLimiterGain(FinalLimiter& l, const OutputValues& v, Pair average) {
    const Pair target = v.threshold / l.peak.holdB;
    Pair& gain = l.finalLimiterGain;
    const PairMask fast = (target < gain) | (gain < average);
    gain = onePole(gain, target, select(fast, pairOf(FINAL_FAST_COEF), v.slowRelease));

    Pair input = gain;
    for (Pair& smoother : l.gainSmooth) {
        smoother = onePole(smoother, input, pairOf(FINAL_FAST_COEF));
        input = smoother;
    }
}

}  // namespace

OutputValues outputValues(const EngineParams& p) {
    return {pairOf(p.emphasisA),       pairOf(p.emphasisB),         pairOf(p.FinalGain),
            pairOf(p.final_threshold), pairOf(p.final_slowrelease), pairOf(p.final_average_t)};
}

StereoValue runOutputStage(OutputStage& s, const EngineParams& p, const OutputValues& values,
                           double mixL, double mixR) {
    // First-order pre-emphasis: y = A x + B x_previous.
    const Pair mix = {mixL, mixR};
    const Pair y = values.emphasisA * mix + values.emphasisB * s.emphasisPrev;
    s.emphasisPrev = mix;

    const Pair entered = y * values.finalGain;
    const Pair delayed = passThroughFinalRing(s, entered);
    updatePeakHold(s.limiter.peak, absLanes(entered), p.bands.finalHoldWindowLanes,
                   values.threshold);

    // The smaller of the two gains, left < right ? left : right, and its
    // running average, both in both lanes.
    const Pair gain = s.limiter.finalLimiterGain;
    const Pair left = __builtin_shufflevector(gain, gain, 0, 0);
    const Pair right = __builtin_shufflevector(gain, gain, 1, 1);
    const Pair smaller = select(left < right, left, right);
    const Pair average = onePole(pairOf(s.finalGainAverage), smaller, values.averageTime);
    s.finalGainAverage = average[0];
    moveLimiterGain(s.limiter, values, average);

    const Pair v = s.limiter.gainSmooth[FINAL_SMOOTHERS - 1] * delayed;
    // Each channel squared, then the two added, left first.
    const Pair squares = v * v;
    const double power = squares[0] + squares[1];
    s.gatePower = onePole(s.gatePower, power, p.GateLevelDetector_detecttime);
    s.gateLevel = sqrtOf(s.gatePower);
    return {v[0], v[1]};
}

void restoreLostOutputLevels(OutputStage& s, const EngineParams& p, bool settingsNew) {
    // The gate detector hears the output, which fits a float whenever the
    // frame is kept: its input is finite and not negative. Under a decaying
    // coefficient a power that is finite and not negative stays so, each
    // step rounding to a value between 0 and the larger of the power and
    // the input (far below the largest double). So a level that is not
    // finite under a decaying coefficient (a lost power, or the root of a
    // negative one) is lost too, and it can only be found in the first frame
    // that runs under these settings: the first of a chunk, or the first
    // after a reset, when settingsNew is true.
    if (!settingsNew) return;
    const OutputStage& load = OUTPUT_STAGE_AT_LOAD;
    const auto recovers = [](MemoryWatch& watch, double c) {
        return watch.recovers(leavesUnitRange(c), isDecayCoefficient(c));
    };
    const double gate = p.GateLevelDetector_detecttime;
    if (recovers(s.gateWatch, gate) || (!std::isfinite(s.gateLevel) && isDecayCoefficient(gate))) {
        s.gatePower = load.gatePower;
        s.gateLevel = load.gateLevel;
    }
    if (recovers(s.averageWatch, p.final_average_t)) s.finalGainAverage = load.finalGainAverage;
    // The fast coefficient is fixed; the slow release is the setting.
    if (recovers(s.limiterWatch, p.final_slowrelease)) {
        s.limiter.finalLimiterGain = load.limiter.finalLimiterGain;
    }
}

VAMBRIX_ISA_END

}  // namespace vambrix
