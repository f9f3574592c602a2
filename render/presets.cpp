/*
 * Looks presets up by name, with a file in the installed folder hiding the built-in preset of the
 * same name. Both lookup and listing go through findPreset, so they agree on which one wins.
 * Installed files are loaded on demand into a cache shared by all threads, and the pointers handed
 * out stay valid because entries are never removed.
 */
#include "render/presets.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>

#include "settings/settings_reader.h"
#include "base/tool_error.h"

namespace vambrix::tools {
namespace {

constexpr std::string_view PRESET_ENDING = ".in";

// A preset read from the installed folder: its own copy of name and text,
// which the Preset's views point into.
struct InstalledPreset {
    std::string name;
    std::string text;
    Preset preset;
};

// A plain file name: no folder part, nothing hidden.
bool isPresetName(std::string_view name) {
    // Refusing '/' and a leading dot keeps the joined path inside the folder: "../x" fails on both
    // counts.
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos;
}

// FOLDER/NAME.in, read at its first use and kept; nullptr when there is no
// such file.
const Preset* installedPreset(std::string_view name) {
    static std::mutex guard;
    // Held by pointer, so an entry keeps its address as the map grows.
    static std::map<std::string, std::unique_ptr<InstalledPreset>, std::less<>> read;
    if (!isPresetName(name)) return nullptr;
    const std::lock_guard lock(guard);
    if (const auto found = read.find(name); found != read.end()) return &found->second->preset;

    const std::filesystem::path file =
        installedPresetsFolder() / (std::string(name) + std::string(PRESET_ENDING));
    std::error_code error;
    // A miss is not remembered, so a file added later in the run is still found.
    if (!std::filesystem::is_regular_file(file, error)) return nullptr;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) throw ToolError(file.string(), "cannot read the preset");
    auto entry = std::make_unique<InstalledPreset>(
        InstalledPreset{std::string(name), std::move(text).str(), {}});
    // The views are set only once the strings are in their final place: moving a short string can
    // move its characters too.
    entry->preset = {entry->name, entry->text};
    return &read.emplace(entry->name, std::move(entry)).first->second->preset;
}

}  // namespace

std::filesystem::path installedPresetsFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (program.parent_path() / VAMBRIX_PRESETS_FROM_PROGRAM).lexically_normal();
}

const Preset* findPreset(std::string_view name) {
    if (const Preset* installed = installedPreset(name)) return installed;
    return presets::builtInPreset(name);
}

std::vector<const Preset*> availablePresets() {
    std::vector<std::string> names;
    for (const Preset& preset : shippedPresets()) names.emplace_back(preset.name);
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty loop, leaving the
    // built-in names.
    for (const auto& entry : std::filesystem::directory_iterator(installedPresetsFolder(), error))
        if (entry.path().extension() == PRESET_ENDING) names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    // Removes only neighbouring duplicates, hence the sort; an installed file named like a
    // built-in preset is listed twice until here.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<const Preset*> presets;
    for (const std::string& name : names)
        if (const Preset* preset = findPreset(name)) presets.push_back(preset);
    return presets;
}

std::string_view presetSummary(const Preset& preset) {
    constexpr std::string_view COMMENT_MARK = "# ";
    // Without a newline, find gives npos and the whole text is taken; "# Loud\n..." ends up as
    // "Loud".
    std::string_view first = preset.text.substr(0, preset.text.find('\n'));
    if (first.starts_with(COMMENT_MARK)) first.remove_prefix(COMMENT_MARK.size());
    return first;
}

void applyPreset(EngineParams& params, const Preset& preset) {
    readSettingsText(params, preset.text);
}

}  // namespace vambrix::tools
