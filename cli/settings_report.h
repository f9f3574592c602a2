// What a settings file does, read as the engine reads it: the value each
// key it sets will hold, and warnings about what looks like a mistake
// (a near miss of a key's spelling, a word given a value that is no key,
// a decimal comma, every output switch at 0, values the README calls out
// of range, and values with which the engine cannot compute its output,
// found by running it over a few seconds of generated program material).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_params.h"

namespace vambrix::tools {

struct SettingsWarning {
    std::string key;  // the word of the file it is about; empty: the file as a whole
    int line = 0;     // that word's line, from 1; 0: the file as a whole
    std::string text;  // one line, naming neither the file nor the line
};

// "line 3: " and the text, or the text alone.
std::string warningLine(const SettingsWarning& warning);

struct SettingsCheck {
    struct Setting {
        std::string_view key;
        double value;  // in the file's unit
        std::string_view unit;
    };
    std::vector<Setting> settings;  // in the key table's order
    std::vector<SettingsWarning> warnings;  // in the file's order, then the engine's run
};

// Seconds of the demo signal the engine runs over to find settings with
// which it cannot compute its output.
inline constexpr double CHECK_RUN_SECONDS = 6.0;

// `text` applied over `base` (the engine's defaults, or a preset under the
// file).
SettingsCheck checkSettingsText(std::string_view text, const EngineParams& base);

// The file's text as the engine reads it, checked; beyond the text, a file
// longer than the engine reads is a warning. Throws ToolError when the
// file cannot be read.
SettingsCheck checkSettingsFile(const std::string& path, const EngineParams& base);

}  // namespace vambrix::tools
