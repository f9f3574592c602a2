// The engine's one state record: the parameters and the working state of
// every stage of the signal chain.
#pragma once

#include <cstdint>

#include "engine/band_compressors.h"
#include "engine/band_limiters.h"
#include "engine/band_split.h"
#include "engine/engine_params.h"
#include "engine/input_stage.h"
#include "engine/output_stage.h"

namespace vambrix {

// Everything the signal runs through. It can go back to its values at load
// without touching the parameters.
struct SignalState {
    InputStage input;
    BandSplit split;
    BandCompressors compressors;
    BandLimiters limiters;
    OutputStage output;
};

struct EngineState {
    EngineParams params = defaultEngineParams();
    // Frames since the last settings refresh made by the frame loop.
    int32_t refreshCounter = 0;
    // The last value a host gave the output switch knob.
    double outputSwitchPosition = 0.0;
    SignalState signal;
};

// The library's one engine, initialised while the library loads.
extern EngineState gEngineState;

// Gives the whole record its values at load (a freshly loaded library).
void resetEngineToLoad(EngineState& state);

// Gives the working state of the signal chain its values at load; the
// parameters and the refresh cadence stay as they are.
void resetSignalToLoad(SignalState& signal);

}  // namespace vambrix
