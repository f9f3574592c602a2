// The refresh routine: writes the status page from the current gains, then
// reads the settings file into the parameters.
#pragma once

#include "engine/engine_state.h"

namespace vambrix {

void refreshSettings(EngineState& state);

// The same on the library's one engine.
void refreshSettings();

}  // namespace vambrix
