// The refresh routine: writes the status page from the current gains, then
// reads the settings file into the parameters. Each host binds it to its
// own paths and hands it to the frame loop.
#pragma once

#include "engine/engine_state.h"
#include "settings/settings_paths.h"

namespace vambrix {

void refreshSettings(EngineState& state, const SettingsPaths& paths);

// The refresh bound to one pair of paths, as the frame loop calls it. The
// paths are referred to, not copied: they must outlive the binding.
struct SettingsRefresh {
    const SettingsPaths* paths;
    void operator()(EngineState& state) const { refreshSettings(state, *paths); }
};

}  // namespace vambrix
