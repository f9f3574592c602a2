/*
 * Serves the presets built into the program: lookups return pointers and views into that table,
 * and applying one runs its text through the settings parser.
 */
#include "tools/presets.h"

#include "settings/settings_reader.h"
#include "tools/embedded_presets.h"

namespace vambrix::tools {

std::span<const Preset> shippedPresets() { return EMBEDDED_PRESETS; }

const Preset* findPreset(std::string_view name) {
    for (const Preset& preset : EMBEDDED_PRESETS)
        if (preset.name == name) return &preset;
    return nullptr;
}

std::string_view presetSummary(const Preset& preset) {
    constexpr std::string_view COMMENT_MARK = "# ";
    // Text without a newline is taken whole; "# Speech\nx" gives "Speech".
    std::string_view first = preset.text.substr(0, preset.text.find('\n'));
    if (first.starts_with(COMMENT_MARK)) first.remove_prefix(COMMENT_MARK.size());
    return first;
}

void applyPreset(EngineParams& params, const Preset& preset) {
    readSettingsText(params, preset.text);
}

}  // namespace vambrix::tools
