#include "engine/output_stage.h"

#include <cmath>

namespace vambrix {
namespace {

// The working values a freshly loaded library starts from.
constexpr OutputStage OUTPUT_STAGE_AT_LOAD{};

// First-order pre-emphasis: y = A x + B x_previous; remembers its input.
double preEmphasise(double& previous, double x, const EngineParams& p) {
    const double y = p.emphasisA * x + p.emphasisB * previous;
    previous = x;
    return y;
}

void advanceFinalRing(OutputStage& s) {
    s.finalWritePos = advanceRingPos(s.finalWritePos, FINAL_RING_LENGTH);
    s.finalReadPos = advanceRingPos(s.finalWritePos, FINAL_RING_LENGTH);
}

// Attack always fast; release fast while the gain is below the running
// average of the smaller gain, slow above it.
void moveLimiterGain(FinalLimiterChannel& ch, const EngineParams& p, double average) {
    const double target = p.final_threshold / ch.peak.holdB;
    double& gain = ch.finalLimiterGain;
    double r;
    if (target < gain) {
        r = FINAL_FAST_COEF;
    } else if (gain < average) {
        r = FINAL_FAST_COEF;
    } else {
        r = p.final_slowrelease;
    }
    gain = onePole(gain, target, r);

    double input = gain;
    for (double& smoother : ch.gainSmooth) {
        smoother = onePole(smoother, input, FINAL_FAST_COEF);
        input = smoother;
    }
}

}  // namespace

StereoValue runOutputStage(OutputStage& s, const EngineParams& p, double mixL, double mixR) {
    const double yL = preEmphasise(s.emphasisPrevL, mixL, p);
    const double yR = preEmphasise(s.emphasisPrevR, mixR, p);

    advanceFinalRing(s);
    s.finalRingL[s.finalWritePos] = yL * p.FinalGain;
    s.finalRingR[s.finalWritePos] = yR * p.FinalGain;

    const double threshold = p.final_threshold;
    updatePeakHold(s.left.peak, std::fabs(s.finalRingL[s.finalWritePos]), FINAL_HOLD_WINDOW,
                   threshold);
    updatePeakHold(s.right.peak, std::fabs(s.finalRingR[s.finalWritePos]), FINAL_HOLD_WINDOW,
                   threshold);

    const double smaller = s.left.finalLimiterGain < s.right.finalLimiterGain
                               ? s.left.finalLimiterGain
                               : s.right.finalLimiterGain;
    s.finalGainAverage = onePole(s.finalGainAverage, smaller, p.final_average_t);

    moveLimiterGain(s.left, p, s.finalGainAverage);
    moveLimiterGain(s.right, p, s.finalGainAverage);

    const StereoValue v = {s.left.gainSmooth[FINAL_SMOOTHERS - 1] * s.finalRingL[s.finalReadPos],
                           s.right.gainSmooth[FINAL_SMOOTHERS - 1] * s.finalRingR[s.finalReadPos]};

    const double power = v.left * v.left + v.right * v.right;
    s.gatePower = onePole(s.gatePower, power, p.GateLevelDetector_detecttime);
    s.gateLevel = std::sqrt(s.gatePower);
    return v;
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

}  // namespace vambrix
