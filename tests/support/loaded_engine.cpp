/*
 * Loads the engine state, hands its parameters to the optional callback, then refreshes once from
 * the two paths, in that order.
 */
#include "tests/support/loaded_engine.h"

#include <utility>

namespace vambrix::testing {

LoadedEngine::LoadedEngine(std::string settingsFile, std::string statusPage,
                           const std::function<void(EngineParams&)>& beforeStart)
    : paths_{std::move(settingsFile), std::move(statusPage)}, state_(loadEngine()) {
    if (beforeStart) beforeStart(state_->params);
    refreshSettings(*state_, paths_);
}

}  // namespace vambrix::testing
