/*
 * Loads an engine, puts the preset on it and passes audio blocks through it. The constructor and
 * the callback given to processBlock share one refresh, which either has the files read again or
 * applies the text kept from the start.
 */
#include "render/engine_host.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "settings/refresh.h"
#include "settings/regular_file.h"
#include "settings/settings_reader.h"
#include "base/tool_error.h"

namespace vambrix::tools {
std::string readSettingsFileText(const std::string& path) {
    std::vector<char> bytes(SETTINGS_READ_MAX);
    const std::ptrdiff_t size = readRegularFile(path.c_str(), bytes.data(), bytes.size());
    if (size < 0) throw ToolError(path, "cannot read the settings file");
    // The length is given explicitly, so zero bytes in the file do not cut the text short; an
    // empty file gives an empty string.
    return {bytes.data(), static_cast<size_t>(size)};
}

// Without a file the path is "", which no file can be opened at: the
// refresh then skips it.
EngineHost::EngineHost(const EngineSettings& settings)
    : paths_{settings.settingsFile.value_or(""), settings.statusPage.value_or("")},
      liveSettings_(settings.liveSettings),
      state_(loadEngine()) {
    // With live settings nothing is read here, so an unreadable file does not throw at the start.
    if (settings.settingsFile && !liveSettings_)
        settingsText_ = readSettingsFileText(*settings.settingsFile);
    // The preset goes first, so that the refresh applies the settings file on top of it.
    if (settings.preset != nullptr) applyPreset(state_->params, *settings.preset);
    refresh(*state_);
}

void EngineHost::refresh(EngineState& state) const {
    ++refreshes_;
    if (liveSettings_) {
        refreshSettings(state, paths_);
        return;
    }
    refreshSettingsFromText(state, paths_.statusPage, settingsText_);
}

void EngineHost::process(const float* inL, const float* inR, float* outL, float* outR,
                         int32_t frames) {
    processBlock(*state_, inL, inR, outL, outR, frames, REPLACE_OUTPUT,
                 [this](EngineState& state) { refresh(state); });
    // A negative count adds 0; cast directly it would wrap to a huge number.
    framesRun_ += static_cast<uint64_t>(std::max(frames, 0));
}

bool allSwitchesOff(const EngineParams& params) {
    return std::all_of(std::begin(BAND_FIELDS), std::end(BAND_FIELDS),
                       [&](const BandFields& band) { return params.*band.outSwitch == 0; });
}

}  // namespace vambrix::tools
