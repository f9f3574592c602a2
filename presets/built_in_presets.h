// The presets shipped in presets/*.in, built in, so that a program or a
// plug-in runs on one without any file beside it.
#pragma once

#include <span>
#include <string_view>

namespace vambrix::presets {

struct Preset {
    std::string_view name;  // file name without .in
    std::string_view text;  // the settings file as shipped
};

// The preset a host runs on when it has no settings of its own.
inline constexpr std::string_view DEFAULT_PRESET_NAME = "default";

// Every built-in preset, by name.
std::span<const Preset> builtInPresets();

// The built-in preset NAME, or nullptr.
const Preset* builtInPreset(std::string_view name);

}  // namespace vambrix::presets
