// The engine's entries for audio: 32-bit float blocks (replacing or
// adding) and interleaved 16-bit stereo processed in place. Both run the
// same frame loop.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace vambrix {

// Frames from an input to the output of the engine: the band look-ahead
// lines, the band limiter rings and the final limiter ring, each ring of n
// entries delaying by n - 1.
inline constexpr int32_t ENGINE_LATENCY_FRAMES =
    (LOOKAHEAD_LENGTH - 1) + (LIMITER_RING_LENGTH - 1) + (FINAL_RING_LENGTH - 1);

// accumulate == 1 adds each output value to what outL/outR hold; any other
// value overwrites. The output arrays may be the input arrays.
void processBlock(EngineState& state, const float* inL, const float* inR, float* outL,
                  float* outR, int32_t frames, int32_t accumulate);

// The same on the library's one engine.
void processBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                  int32_t accumulate);

// Interleaved left/right 16-bit frames, processed in place.
void processSamples16(EngineState& state, int16_t* samples, int32_t frames);
void processSamples16(int16_t* samples, int32_t frames);

// The two ends of the 16-bit path.
double sampleFromInt16(int16_t s);
int16_t int16FromValue(double v);

}  // namespace vambrix
