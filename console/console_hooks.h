// What the console asks of the program that runs it: what the settings
// check says about a text, and the presets there are to pick.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vambrix::console {

struct SettingsReport {
    // Each key the text sets, with its value in the file's unit.
    std::vector<std::pair<std::string, double>> settings;
    std::vector<std::string> warnings;
};

struct PresetChoice {
    std::string name;
    std::string summary;
    std::string text;
};

struct ConsoleHooks {
    std::function<SettingsReport(std::string_view text)> check;
    std::function<std::vector<PresetChoice>()> presets;
};

}  // namespace vambrix::console
