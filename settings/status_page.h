// The HTML status page: the AGC gain and a bar of dashes per band
// compressor, reloaded by the browser every second.
#pragma once

#include <string>

#include "engine/engine.h"

namespace vambrix {

// The page's bytes for the AGC gain and the compressor gains of the view,
// as its file holds them (lines end in CR LF on Windows).
std::string statusPageText(const EngineView& view);

// Rewrites the page at `path` from the view's gains, with one write and
// without truncating it first, and only where rewriteRegularFile writes at
// all; anything else at the path is skipped.
void writeStatusPage(const EngineView& view, const char* path);

}  // namespace vambrix
