// The presets shipped in presets/*.in, built into the program so that it
// runs without any file beside it.
#pragma once

#include <span>
#include <string_view>

#include "engine/engine_params.h"

namespace vambrix::tools {

struct Preset {
    std::string_view name;  // file name without .in
    std::string_view text;  // the settings file as shipped
};

inline constexpr std::string_view DEFAULT_PRESET_NAME = "default";

std::span<const Preset> shippedPresets();

// nullptr when no preset has that name.
const Preset* findPreset(std::string_view name);

// What the preset is for: its first comment line, without the comment mark.
std::string_view presetSummary(const Preset& preset);

// Reads the preset's text into the parameters, as a settings file would be.
void applyPreset(EngineParams& params, const Preset& preset);

}  // namespace vambrix::tools
