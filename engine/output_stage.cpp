#include "engine/output_stage.h"

#include <cmath>

namespace vambrix {
VAMBRIX_ISA_BEGIN
namespace {

// The working values a freshly loaded library starts from.
constexpr OutputStage OUTPUT_STAGE_AT_LOAD{};

void advanceFinalRing(OutputStage& s) {
    s.finalWritePos = advanceRingPos(s.finalWritePos, FINAL_RING_LENGTH);
    s.finalReadPos = advanceRingPos(s.finalWritePos, FINAL_RING_LENGTH);
}

// Attack always fast; release fast while the gain is below the running
// average of the smaller gain, slow above it.
void moveLimiterGain(FinalLimiter& l, const EngineParams& p, double average) {
    const Pair target = p.final_threshold / l.peak.holdB;
    Pair& gain = l.finalLimiterGain;
    const PairMask fast = (target < gain) | (gain < pairOf(average));
    gain = onePole(gain, target, select(fast, pairOf(FINAL_FAST_COEF), pairOf(p.final_slowrelease)));

    Pair input = gain;
    for (Pair& smoother : l.gainSmooth) {
        smoother = onePole(smoother, input, pairOf(FINAL_FAST_COEF));
        input = smoother;
    }
}

}  // namespace

StereoValue runOutputStage(OutputStage& s, const EngineParams& p, double mixL, double mixR) {
    // First-order pre-emphasis: y = A x + B x_previous.
    const Pair mix = {mixL, mixR};
    const Pair y = p.emphasisA * mix + p.emphasisB * s.emphasisPrev;
    s.emphasisPrev = mix;

    advanceFinalRing(s);
    const Pair entered = y * p.FinalGain;
    s.finalRing[s.finalWritePos] = entered;
    updatePeakHold(s.limiter.peak, absLanes(entered), pairOf(FINAL_HOLD_WINDOW),
                   pairOf(p.final_threshold));

    const Pair gain = s.limiter.finalLimiterGain;
    const double smaller = gain[0] < gain[1] ? gain[0] : gain[1];
    s.finalGainAverage = onePole(s.finalGainAverage, smaller, p.final_average_t);
    moveLimiterGain(s.limiter, p, s.finalGainAverage);

    const Pair v = s.limiter.gainSmooth[FINAL_SMOOTHERS - 1] * s.finalRing[s.finalReadPos];
    const double power = v[0] * v[0] + v[1] * v[1];
    s.gatePower = onePole(s.gatePower, power, p.GateLevelDetector_detecttime);
    s.gateLevel = std::sqrt(s.gatePower);
    return {v[0], v[1]};
}

void restoreLostOutputLevels(OutputStage& s, const EngineParams& p) {
    if (!std::isfinite(s.gateLevel) && isDecayCoefficient(p.GateLevelDetector_detecttime)) {
        s.gatePower = OUTPUT_STAGE_AT_LOAD.gatePower;
        s.gateLevel = OUTPUT_STAGE_AT_LOAD.gateLevel;
    }
    if (!std::isfinite(s.finalGainAverage) && isDecayCoefficient(p.final_average_t)) {
        s.finalGainAverage = OUTPUT_STAGE_AT_LOAD.finalGainAverage;
    }
}

VAMBRIX_ISA_END

}  // namespace vambrix
