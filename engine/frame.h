// One frame of the engine, and the frame loop that both sample formats run.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace vambrix {

// The frame loop refreshes the settings once in every this many + 2 frames.
inline constexpr int32_t REFRESH_INTERVAL = 44100;

// Counts frames and, once the count has passed the interval, calls
// refresh(state) between two frames. The refresh is the host's: the engine
// knows no files.
template <class Refresh>
void paceSettingsRefresh(EngineState& state, Refresh&& refresh) {
    if (state.refreshCounter > REFRESH_INTERVAL) {
        refresh(state);
        state.refreshCounter = 0;
    } else {
        state.refreshCounter = state.refreshCounter + 1;
    }
}

// The signal chain of one frame: one stereo input frame in, the frame's
// two output values out. A sample that is not a finite number enters as 0;
// a frame whose output would not be a finite 32-bit float gives 0 and puts
// the signal chain back to its values at load. A level memory that is not
// finite while its coefficients lie strictly between 0 and 1 (it was lost
// under earlier settings) goes back to its value at load.
StereoValue runSignalFrame(EngineState& state, double inL, double inR);

// The frame loop: `io` reads one frame's input and writes its output, and
// `refresh` is paced as above. Nothing happens for frames <= 0.
template <class FrameIO, class Refresh>
void runFrames(EngineState& state, FrameIO& io, int32_t frames, Refresh&& refresh) {
    for (int32_t remaining = frames; remaining > 0; --remaining) {
        paceSettingsRefresh(state, refresh);
        const StereoValue in = io.read();
        io.write(runSignalFrame(state, in.left, in.right));
    }
}

// For a frame loop that nothing refreshes (the engine's own tests, a host
// that sets the parameters itself).
inline void noRefresh(EngineState&) {}

}  // namespace vambrix
