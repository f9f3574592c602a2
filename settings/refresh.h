// The refresh routine: writes the status page from the current gains, then
// reads the settings file into the parameters. Each host binds it to its
// own paths and hands it to the frame loop.
#pragma once

#include <string>
#include <string_view>

#include "engine/engine_state.h"
#include "settings/settings_paths.h"

namespace vambrix {

void refreshSettings(EngineState& state, const SettingsPaths& paths);

// The same with the settings file's text already read, for a host that
// reads its file once and applies that text at every refresh.
void refreshSettingsFromText(EngineState& state, const std::string& statusPage,
                             std::string_view settingsText);

// The refresh bound to one pair of paths, as the frame loop calls it. The
// paths are referred to, not copied: they must outlive the binding.
struct SettingsRefresh {
    const SettingsPaths* paths;
    void operator()(EngineState& state) const { refreshSettings(state, *paths); }
};

}  // namespace vambrix
