// What a host needs of the engine, in one header: the state it holds and
// passes to every call, a freshly loaded engine, the two audio entries
// (float blocks replacing or adding, 16-bit stereo in place), the stereo
// value, the engine's delay and the rule for a switched-off AGC. The host
// brings the settings refresh: the engine itself opens no files. A host
// that writes parameter fields itself (not through the settings refresh)
// calls deriveBandValues before the next frame.
#pragma once

#include <cstdint>

#include "engine/band_limiters.h"
#include "engine/band_split.h"
#include "engine/engine_state.h"
#include "engine/input_stage.h"
#include "engine/output_stage.h"
#include "engine/process_block.h"

namespace vambrix {

// Frames from an input to the output of the engine: the band look-ahead
// lines, the band limiter rings and the final limiter ring, each ring of n
// entries delaying by n - 1.
inline constexpr int32_t ENGINE_LATENCY_FRAMES =
    (LOOKAHEAD_LENGTH - 1) + (LIMITER_RING_LENGTH - 1) + (FINAL_RING_LENGTH - 1);

}  // namespace vambrix
