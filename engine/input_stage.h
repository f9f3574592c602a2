// Input stage: the anti-denormal noise, the input drive and the slow
// wideband AGC that steers the input level towards AGC_threshold.
#pragma once

#include <cstdint>

#include "engine/dsp_primitives.h"
#include "engine/engine_params.h"
#include "engine/guards.h"
#include "engine/lanes.h"

namespace vambrix {

inline constexpr int32_t NOISE_TABLE_SIZE = 32;
inline constexpr double NOISE_SCALE = 1e-10;
// |release rate - 0.5 dB/s| below this switches the AGC off.
inline constexpr double AGC_OFF_RATE = 0.5;
inline constexpr double AGC_OFF_TOLERANCE = 0.01;

// The AGC-off test costs a logarithm and depends on AGC_release alone: its
// answer is kept with the bit pattern of the value it was made from, and
// made again only when that value changes.
struct AgcOffTest {
    uint64_t releaseBits = 0;
    bool known = false;
    bool off = false;
};

struct InputStage {
    int32_t noiseIndex = 0;
    double inputL = 0.0, inputR = 0.0;      // input plus noise, before the drive
    double splitInL = 0.0, splitInR = 0.0;  // driven and gain-controlled: to the band split
    double agcMeanSqL = 1.0, agcMeanSqR = 1.0;
    double agcLevel = 0.0;
    double agcGain = 1.0;
    AgcOffTest agcOff;
};

VAMBRIX_ISA_BEGIN

// The one rule for a switched-off AGC: a release field (the per-frame
// factor) whose rate is within the tolerance of 0.5 dB/s.
bool agcIsOff(double agcRelease);

// Adds this frame's noise to the input samples, then applies the AGC gain
// left by the previous frame and the drive, then updates the AGC.
void runInputStage(InputStage& s, const EngineParams& p, double inL, double inR);

// The AGC-off test for the present AGC_release (kept with the value's bit
// pattern), and the input stage with its answer given: for frames whose
// parameters stay as they are, the test is made once for all of them.
bool agcIsOffNow(InputStage& s, const EngineParams& p);
void runInputStage(InputStage& s, const EngineParams& p, double inL, double inR, bool agcOff);

// The input stage over consecutive frames on parameters that stay as they
// are: frame n's input in[n], within INPUT_BOUND (guards.h), gives
// splitIn[n], its driven and gain-controlled samples, left and right in the
// lanes. Each frame ends with the AGC detector's guard; the first gives the
// detector's watch the parameters.
void runInputStageFrames(InputStage& s, MemoryWatch& detectorWatch, const EngineParams& p,
                         const StereoValue* in, Pair* splitIn, int32_t frames);

VAMBRIX_ISA_END

}  // namespace vambrix
