// The HTML status page: the AGC gain and a bar of dashes per band
// compressor, reloaded by the browser every second.
#pragma once

#include <string>

#include "engine/engine_state.h"

namespace vambrix {

// The page's bytes for the given gains (compGain[0..4] for bands 1 to 5),
// as its file holds them (lines end in CR LF on Windows).
std::string statusPageText(double agcGain, const double* compGain);

// Rewrites the page at `path` from the engine's current gains, with one
// write and without truncating it first, and only where rewriteRegularFile
// writes at all; anything else at the path is skipped.
void writeStatusPage(const EngineState& state, const char* path);

}  // namespace vambrix
