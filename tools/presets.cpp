#include "tools/presets.h"

#include <cstdio>
#include <stdexcept>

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
    std::string_view first = preset.text.substr(0, preset.text.find('\n'));
    if (first.starts_with(COMMENT_MARK)) first.remove_prefix(COMMENT_MARK.size());
    return first;
}

void applyPreset(EngineParams& params, const Preset& preset) {
    // The reader walks a stream; a read-only memory stream over the text
    // reads exactly as the shipped file does.
    std::FILE* stream = fmemopen(const_cast<char*>(preset.text.data()), preset.text.size(), "r");
    if (stream == nullptr) throw std::runtime_error("cannot open a memory stream for a preset");
    readSettingsStream(params, stream);
    std::fclose(stream);
}

}  // namespace vambrix::tools
