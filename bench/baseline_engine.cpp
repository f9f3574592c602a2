// Compiled against the baseline commit's engine/ and settings/, with the
// engine's namespace renamed on the command line.
#include "baseline_engine.h"

#include "engine/process_block.h"
#include "settings/refresh.h"
#include "settings/settings_paths.h"

namespace bench {

struct BaselineEngine::State {
    vambrix::EngineState engine;
};

BaselineEngine::BaselineEngine(const char* settingsFile) : state_(std::make_unique<State>()) {
    vambrix::resetEngineToLoad(state_->engine);
    vambrix::overrideSettingsPaths(settingsFile, "");
    vambrix::refreshSettings(state_->engine);
    vambrix::overrideSettingsPaths("", "");
}

BaselineEngine::~BaselineEngine() = default;

void BaselineEngine::processBlock(const float* inL, const float* inR, float* outL, float* outR,
                                  int32_t frames) {
    vambrix::processBlock(state_->engine, inL, inR, outL, outR, frames, 0);
}

}  // namespace bench
