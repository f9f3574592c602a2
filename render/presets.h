// The presets the program runs on: the built-in ones (presets/), and the
// installed presets folder (PREFIX/share/vambrix/presets beside
// PREFIX/bin/vambrix), whose files take the place of the built-in presets
// of the same name and add others.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "engine/engine_params.h"
#include "presets/built_in_presets.h"

namespace vambrix::tools {

using presets::DEFAULT_PRESET_NAME;
using presets::Preset;

// The built-in presets, as shipped in presets/*.in.
inline std::span<const Preset> shippedPresets() { return presets::builtInPresets(); }

// The installed presets folder for the running program (it need not exist).
std::filesystem::path installedPresetsFolder();

// The preset NAME: FOLDER/NAME.in of the installed folder if there is
// one, else the built-in one; nullptr when neither exists. A file read
// stays for the rest of the run.
const Preset* findPreset(std::string_view name);

// Every preset findPreset finds, by name.
std::vector<const Preset*> availablePresets();

// What the preset is for: its first comment line, without the comment mark.
std::string_view presetSummary(const Preset& preset);

// Reads the preset's text into the parameters, as a settings file would be.
void applyPreset(EngineParams& params, const Preset& preset);

}  // namespace vambrix::tools
