/*
 * Writes the status page before the settings are read, so it shows the state from before this
 * refresh.
 */
#include "settings/refresh.h"

#include "settings/settings_reader.h"
#include "settings/status_page.h"

namespace vambrix {

void refreshSettings(EngineState& state, const SettingsPaths& paths) {
    writeStatusPage(engineView(state), paths.statusPage.c_str());
    readSettingsFile(state.params, paths.settingsFile.c_str());
    // Runs even when no file could be read, working then from the parameters already held.
    deriveBandValues(state.params);
}

void refreshSettingsFromText(EngineState& state, const std::string& statusPage,
                             std::string_view settingsText) {
    writeStatusPage(engineView(state), statusPage.c_str());
    readSettingsText(state.params, settingsText);
    deriveBandValues(state.params);
}

}  // namespace vambrix
