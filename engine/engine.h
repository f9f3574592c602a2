// What a host needs of the engine, in one header: the state it holds and
// passes to every call, a freshly loaded engine, the two audio entries
// (float blocks replacing or adding, 16-bit stereo in place), the stereo
// value, the engine's delay, the rule for a switched-off AGC and the view
// of what a host may show. The host brings the settings refresh: the
// engine itself opens no files. A host that writes parameter fields itself
// (not through the settings refresh) calls deriveBandValues before the
// next frame.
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

// What a host may show of a running engine, copied out between blocks:
// linear gains as the engine holds them after its last frame (a host
// converts them to decibels itself) and the counts of what it could not
// compute. Hosts read these, never a stage's own record.
struct EngineView {
    // The wideband AGC's gain on the input.
    double agcGain;
    // Each band's compressor gain, band 1 at [0].
    double compressorGain[BANDS];
    // The gain each band's limiter applied in the last frame, the smaller
    // of left and right: the threshold over the limiter's smoothed peak.
    // At most 1 once the smoothers have settled; above 1 in the first
    // frames after load and not finite before the first one. Band 1 is
    // clipped, not limited: always 1.
    double limiterGain[BANDS];
    // The output limiter's gain as last applied, the smaller of left and
    // right (0 at load: the output fades in).
    double finalLimiterGain;
    EngineResets resets;
};

EngineView engineView(const EngineState& state);

}  // namespace vambrix
