// What the engine could not compute during a run, in words for the
// renderer's notes and the stream's log.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine.h"

namespace vambrix::tools {

// The counts added from `before` to `after`.
EngineResets resetsBetween(const EngineResets& before, const EngineResets& after);

inline bool anyResets(const EngineResets& r) { return r.droppedFrames > 0 || r.bandResets > 0; }

// Without a leading capital: how many of the `frames` the engine ran it
// could not compute and wrote as silence, starting its chain again each
// time, and how many times it started its bands again at a settings change.
// Empty when there were none.
std::string resetsText(const EngineResets& resets, uint64_t frames);

// What makes the engine's output go beyond a float's range.
std::string likelyResetCause(const std::string& settingsName);

}  // namespace vambrix::tools
