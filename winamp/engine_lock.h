// Keeps calls into the engine apart: the player's playback thread runs
// ModifySamples while its interface thread may call Config, and both reach
// the library's one engine state and the settings refresh.
#pragma once

#include <mutex>

namespace vambrix {

// Held for the length of one call into the engine.
class EngineLock {
public:
    EngineLock();

private:
    std::lock_guard<std::mutex> guard_;
};

}  // namespace vambrix
