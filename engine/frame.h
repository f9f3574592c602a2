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
// two output values out, under the guards of guards.h (an input sample out
// of bounds enters as 0, an output that would not fit a float gives 0 and
// restarts the chain, lost memories go back to their values at load). Each
// silenced frame and each reset of the bands is counted in state.resets.
StereoValue runSignalFrame(EngineState& state, double inL, double inR);

// The most frames the frame loop hands the signal chain at once.
inline constexpr int32_t CHUNK_FRAMES = 64;

// The same chain over frames consecutive frames (at most CHUNK_FRAMES) on
// parameters that stay as they are: out[n] is what runSignalFrame gives
// for in[n], frame after frame. in and out may be the same array. Runs the
// chain compiled for the path in use (below).
void runSignalFrames(EngineState& state, const StereoValue* in, StereoValue* out,
                     int32_t frames);

VAMBRIX_ISA_BEGIN
// runSignalFrames as compiled for one instruction set.
void runSignalChain(EngineState& state, const StereoValue* in, StereoValue* out, int32_t frames);
VAMBRIX_ISA_END

// The compilations of the signal chain. Each gives the same output, bit for
// bit; at load the engine takes the fastest the processor can run.
enum class ChainPath { Baseline, Avx2 };
bool chainPathAvailable(ChainPath path);
ChainPath chainPathInUse();
// For tests and benchmarks: runs the chain on `path` from now on, when it
// is available (returns false and changes nothing otherwise).
bool useChainPath(ChainPath path);

// How many frames after the present one may run before the frame loop's
// next refresh, with the counter as the present frame left it.
inline int32_t framesBeforeRefresh(int32_t refreshCounter) {
    return refreshCounter > REFRESH_INTERVAL ? 0 : REFRESH_INTERVAL + 1 - refreshCounter;
}

// The frame loop: `io.read()` gives the next frame's input and
// `io.write()` takes the next frame's output; `refresh` is paced as above.
// The frames go to the chain in chunks that start with the frame that
// refreshes, if any, and end before the next one; all inputs of a chunk
// are read before its outputs are written. Nothing happens for frames <= 0.
template <class FrameIO, class Refresh>
void runFrames(EngineState& state, FrameIO& io, int32_t frames, Refresh&& refresh) {
    StereoValue chunk[CHUNK_FRAMES];
    for (int32_t remaining = frames; remaining > 0;) {
        paceSettingsRefresh(state, refresh);
        int32_t n = remaining < CHUNK_FRAMES ? remaining : CHUNK_FRAMES;
        const int32_t more = framesBeforeRefresh(state.refreshCounter);
        if (n - 1 > more) n = more + 1;
        state.refreshCounter = state.refreshCounter + (n - 1);
        for (int32_t k = 0; k < n; ++k) chunk[k] = io.read();
        runSignalFrames(state, chunk, chunk, n);
        for (int32_t k = 0; k < n; ++k) io.write(chunk[k]);
        remaining -= n;
    }
}

// For a frame loop that nothing refreshes (the engine's own tests, a host
// that sets the parameters itself).
inline void noRefresh(EngineState&) {}

}  // namespace vambrix
