// What a settings file does, read as the engine reads it: the value each
// key it sets will hold, and warnings about what looks like a mistake
// (a near miss of a key's spelling, a word given a value that is no key,
// every output switch at 0, values the README calls out of range).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_params.h"

namespace vambrix::tools {

struct SettingsCheck {
    struct Setting {
        std::string_view key;
        double value;  // in the file's unit
        std::string_view unit;
    };
    std::vector<Setting> settings;  // in the key table's order
    std::vector<std::string> warnings;
};

// `text` applied over `base` (the engine's defaults, or a preset under the
// file).
SettingsCheck checkSettingsText(std::string_view text, const EngineParams& base);

// Every band's output switch at 0: the output is silent.
bool allSwitchesOff(const EngineParams& params);

}  // namespace vambrix::tools
