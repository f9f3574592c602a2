#include "tools/engine_host.h"

#include "settings/refresh.h"

namespace vambrix::tools {

// Without a file the path is "", which no file can be opened at: the
// refresh then skips it.
EngineHost::EngineHost(const EngineSettings& settings)
    : paths_{settings.settingsFile.value_or(""), settings.statusPage.value_or("")},
      state_(loadEngine()) {
    if (settings.preset != nullptr) applyPreset(state_->params, *settings.preset);
    refreshSettings(*state_, paths_);
}

void EngineHost::process(const float* inL, const float* inR, float* outL, float* outR,
                         int32_t frames) {
    processBlock(*state_, inL, inR, outL, outR, frames, REPLACE_OUTPUT, SettingsRefresh{&paths_});
}

bool outputIsMuted(const EngineParams& params) {
    for (const BandFields& band : BAND_FIELDS) {
        if (params.*band.outSwitch != 0) return false;
    }
    return true;
}

}  // namespace vambrix::tools
