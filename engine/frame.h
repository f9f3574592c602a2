// One frame of the engine, and the frame loop that both sample formats run.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/output_stage.h"

namespace vambrix {

// The frame loop refreshes the settings once in every this many + 2 frames.
inline constexpr int32_t REFRESH_INTERVAL = 44100;

// Frame step 1: counts frames and, once the count has passed the interval,
// runs refreshSettings between two frames.
void paceSettingsRefresh(EngineState& state);

// Frame steps 2 to 11, up to the output write: one stereo input frame in,
// the frame's two output values out. A sample that is not a finite number
// enters as 0; a frame whose output would not be a finite 32-bit float
// gives 0 and puts the signal chain back to its values at load. A level
// memory that is not finite while its coefficients lie strictly between 0
// and 1 (it was lost under earlier settings) goes back to its value at load.
StereoValue runSignalFrame(EngineState& state, double inL, double inR);

// The frame loop: `io` reads one frame's input and writes its output.
// Nothing happens for frames <= 0.
template <class FrameIO>
void runFrames(EngineState& state, FrameIO& io, int32_t frames) {
    for (int32_t remaining = frames; remaining > 0; --remaining) {
        paceSettingsRefresh(state);
        const StereoValue in = io.read();
        io.write(runSignalFrame(state, in.left, in.right));
    }
}

}  // namespace vambrix
