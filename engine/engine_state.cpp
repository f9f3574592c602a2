/*
 * Returns the engine to its load values in nested steps, from whole record to signal chain to
 * bands, each wider reset calling the next narrower one.
 */
#include "engine/engine_state.h"

#include <memory>

namespace vambrix {

std::unique_ptr<EngineState> loadEngine() { return std::make_unique<EngineState>(); }

void resetEngineToLoad(EngineState& state) {
    state.params = defaultEngineParams();
    state.refreshCounter = 0;
    state.outputSwitchPosition = 0.0;
    // The record in chainSettings keeps its old contents; only this flag is cleared.
    state.chainSettingsKnown = false;
    state.resets = {};
    resetSignalToLoad(state.signal);
}

void resetSignalToLoad(SignalState& signal) {
    std::construct_at(&signal.input);
    // Restarted here and not in resetBandsToLoad, which leaves the input stage and this watch as
    // they are.
    std::construct_at(&signal.watches.agcDetector);
    resetBandsToLoad(signal);
}

void resetBandsToLoad(SignalState& signal) {
    resetBandSplitToLoad(signal.split);
    resetLookaheadToLoad(signal.lines);
    std::construct_at(&signal.compressors);
    std::construct_at(&signal.limiters);
    std::construct_at(&signal.output);
    std::construct_at(&signal.watches.bands);
}

}  // namespace vambrix
