#include "settings/refresh.h"

#include "settings/settings_paths.h"
#include "settings/settings_reader.h"
#include "settings/status_page.h"

namespace vambrix {

void refreshSettings(EngineState& state) {
    const SettingsPaths paths = activeSettingsPaths();
    writeStatusPage(state, paths.statusPage);
    readSettingsFile(state.params, paths.settingsFile);
}

void refreshSettings() { refreshSettings(gEngineState); }

}  // namespace vambrix
