// The settings as the page edits them: every key with its stage, unit and
// range, the values a text puts in force, the values a request sends
// (refused with a line naming the key), and the whole file written from
// them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/console_hooks.h"

namespace vambrix::console {

using SettingValues = std::map<std::string, double, std::less<>>;

// Every key, in the key table's order, as the page lists them:
// {key, group, meaning, unit, low, high, integer, range ("knob" or "check")}.
nlohmann::json keyTable();

// The engine's defaults, then each text's settings in turn (a preset
// under a file, then the file).
SettingValues valuesInForce(const ConsoleHooks& hooks, const std::vector<std::string>& texts);

// The values of a request: an object of key to number, every key known,
// finite, whole for counts, and inside its range where it differs from
// `base`, whose values the keys not sent keep. Throws
// std::invalid_argument with "KEY: what is wrong".
SettingValues valuesFromRequest(const nlohmann::json& request, const SettingValues& base);

// A complete settings file of every key, in groups with headings.
std::string settingsFileText(const SettingValues& values, std::string_view heading);

// Shortest text that reads back as the same double.
std::string numberText(double value);

}  // namespace vambrix::console
