// Output stage: pre-emphasis, final gain, the final look-ahead limiter and
// the gate level the band compressors read in the next frame.
#pragma once

#include <cstdint>

#include "engine/dsp_primitives.h"
#include "engine/engine_params.h"

namespace vambrix {

inline constexpr int32_t FINAL_RING_LENGTH = 44;
// A value entered into the final ring comes out 43 frames later: the slot
// read in a frame is the one written in the same frame, read first.
inline constexpr int32_t FINAL_RING_SLOTS = FINAL_RING_LENGTH - 1;
inline constexpr int32_t FINAL_HOLD_WINDOW = 44;
inline constexpr double FINAL_FAST_COEF = 0.778800783;  // exp(-1/4): four frames
inline constexpr int32_t FINAL_SMOOTHERS = 4;

// The final limiter's two-stage peak hold (updatePeakHold), left and right
// in the lanes; the four ages, whole numbers up to the window and one
// past it, in one register.
struct FinalPeakHold {
    Pair holdA{}, holdB{};
    Int4 ages{};  // the first stage's left and right, then the second's
};

// The final limiter, left and right in the lanes: its peak hold, its gain
// and the smoothers after it (the last one is applied).
struct FinalLimiter {
    FinalPeakHold peak;
    Pair finalLimiterGain{};
    Pair gainSmooth[FINAL_SMOOTHERS] = {};
};

struct OutputStage {
    Pair emphasisPrev{};
    Pair finalRing[FINAL_RING_SLOTS] = {};
    // The slot the next frame reads its delayed value from and then fills;
    // the frame before filled the one above it (43 slots, wrapping).
    uint32_t finalSlot = 0;
    FinalLimiter limiter;
    double finalGainAverage = 0.0;
    double gatePower = 0.0;
    double gateLevel = 0.0;
};

// The parameters the stage multiplies, divides or compares with in every
// frame, each in both lanes where it acts on both channels: made once for
// the frames that share them.
struct OutputValues {
    Pair emphasisA, emphasisB, finalGain, threshold, slowRelease, averageTime;
    // The bits that differ between the fast coefficient and the slow
    // release: slowRelease ^ (fast & releaseFlip) is the one a frame uses.
    PairMask releaseFlip;
    double gateTime;  // the coefficient of the gate level detector (one for both)
};

VAMBRIX_ISA_BEGIN

OutputValues outputValues(const EngineParams& p);

// Up to the output write: returns the frame's output values and leaves
// this frame's gate level behind. v is outputValues of the settings.
StereoValue runOutputStage(OutputStage& s, const OutputValues& v, double mixL, double mixR);

// The same with the values made for this frame alone.
inline StereoValue runOutputStage(OutputStage& s, const EngineParams& p, double mixL, double mixR) {
    return runOutputStage(s, outputValues(p), mixL, mixR);
}

VAMBRIX_ISA_END

}  // namespace vambrix
