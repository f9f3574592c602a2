#include "tools/engine_host.h"

#include "engine/process_block.h"
#include "settings/refresh.h"
#include "settings/settings_paths.h"

namespace vambrix::tools {
namespace {

// A path no file can be opened at: the refresh then skips the file.
constexpr const char* NO_FILE = "";

constexpr int32_t REPLACE_OUTPUT = 0;

}  // namespace

EngineHost::EngineHost(const EngineSettings& settings) : state_(std::make_unique<EngineState>()) {
    resetEngineToLoad(*state_);
    if (settings.preset != nullptr) applyPreset(state_->params, *settings.preset);
    overrideSettingsPaths(settings.settingsFile ? settings.settingsFile->c_str() : NO_FILE,
                          settings.statusPage ? settings.statusPage->c_str() : NO_FILE);
    refreshSettings(*state_);
}

void EngineHost::process(const float* inL, const float* inR, float* outL, float* outR,
                         int32_t frames) {
    processBlock(*state_, inL, inR, outL, outR, frames, REPLACE_OUTPUT);
}

bool outputIsMuted(const EngineParams& params) {
    return params.OutSwitchB1 == 0 && params.OutSwitchB2 == 0 && params.OutSwitchB3 == 0 &&
           params.OutSwitchB4 == 0 && params.OutSwitchB5 == 0;
}

}  // namespace vambrix::tools
