// The engine's one state record: the parameters and the working state of
// every stage of the signal chain.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/band_compressors.h"
#include "engine/band_limiters.h"
#include "engine/band_split.h"
#include "engine/engine_params.h"
#include "engine/guards.h"
#include "engine/input_stage.h"
#include "engine/lookahead_lines.h"
#include "engine/output_stage.h"

namespace vambrix {

// Everything the signal runs through, and the watches over its memories
// (guards.h). It can go back to its values at load without touching the
// parameters.
struct SignalState {
    InputStage input;
    BandSplit split;
    LookaheadLines lines;
    BandCompressors compressors;
    BandLimiters limiters;
    OutputStage output;
    ChainWatches watches;
};

// What the chain could not compute, counted for a host to read between
// blocks. The audio path only adds to the counts; nothing reads them there,
// so they never change the output.
struct EngineResets {
    // Frames whose output did not fit a 32-bit float: each was written as
    // 0, and the signal chain started again from its values at load.
    uint64_t droppedFrames = 0;
    // Settings changes at which every stage after the input started again
    // from its values at load, finding values beyond reach there (guards.h).
    uint64_t bandResets = 0;
};

struct EngineState {
    EngineParams params = defaultEngineParams();
    // Frames since the last settings refresh made by the frame loop.
    int32_t refreshCounter = 0;
    // The last value a host gave the output switch knob.
    double outputSwitchPosition = 0.0;
    SignalState signal;
    // The settings the chain ran its last chunk on, for its rule about
    // values beyond reach at a change (guards.h). Outside SignalState: a
    // reset of the chain keeps them.
    EngineParams chainSettings = params;
    bool chainSettingsKnown = false;
    // Outside SignalState too: a reset of the chain adds to them.
    EngineResets resets;
};

// A freshly loaded engine: every parameter at its default, every stage at
// its values at load. On the heap, as the look-ahead lines make it large.
std::unique_ptr<EngineState> loadEngine();

// Gives the whole record its values at load, as loadEngine() has them.
void resetEngineToLoad(EngineState& state);

// Gives the working state of the signal chain its values at load; the
// parameters and the refresh cadence stay as they are.
void resetSignalToLoad(SignalState& signal);

// The same for everything after the input stage (the AGC keeps its gain).
void resetBandsToLoad(SignalState& signal);

}  // namespace vambrix
