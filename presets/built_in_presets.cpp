/*
 * Finds presets by exact name, first match first, and hands out views into PRESET_TEXTS rather
 * than copies.
 */
#include "presets/built_in_presets.h"

#include "presets/preset_texts.h"

namespace vambrix::presets {

std::span<const Preset> builtInPresets() { return PRESET_TEXTS; }

const Preset* builtInPreset(std::string_view name) {
    for (const Preset& preset : PRESET_TEXTS)
        if (preset.name == name) return &preset;
    return nullptr;
}

}  // namespace vambrix::presets
