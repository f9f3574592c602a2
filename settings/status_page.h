// The HTML status page: the AGC gain and a bar of dashes per band
// compressor, reloaded by the browser every second.
#pragma once

#include <string>

#include "engine/engine_state.h"

namespace vambrix {

// The page's text for the given gains (compGain[0..4] for bands 1 to 5).
std::string statusPageText(double agcGain, const double* compGain);

// Rewrites the page at `path` from the engine's current gains. A page that
// cannot be opened is skipped.
void writeStatusPage(const EngineState& state, const char* path);

}  // namespace vambrix
