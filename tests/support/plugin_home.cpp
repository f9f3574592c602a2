/*
 * Decides where a plug-in under test finds its settings file and status page, by one of two routes
 * chosen at compile time. On Windows both paths are fixed, so every home shares them and removes
 * the files as it comes and goes. Otherwise the paths lie in the home's own folder, and HOME names
 * the home made or pointed at last.
 */
#include "tests/support/plugin_home.h"

#include <cstdlib>

namespace vambrix::testing {

#if defined(_WIN32)
void removeFixedFiles() {
    std::error_code ignored;
    std::filesystem::remove(FIXED_SETTINGS_FILE, ignored);
    std::filesystem::remove(FIXED_STATUS_PAGE, ignored);
}

PluginHome::PluginHome() { removeFixedFiles(); }

PluginHome::~PluginHome() { removeFixedFiles(); }

void PluginHome::pointHomeHere() const {}

std::filesystem::path PluginHome::settingsFile() const { return FIXED_SETTINGS_FILE; }

std::filesystem::path PluginHome::statusPage() const { return FIXED_STATUS_PAGE; }
#else
PluginHome::PluginHome() { pointHomeHere(); }

PluginHome::~PluginHome() = default;

// The plug-in decides its settings paths from HOME while it loads.
void PluginHome::pointHomeHere() const { setenv("HOME", folder_.path().c_str(), 1); }

std::filesystem::path PluginHome::settingsFile() const { return path() / "Vambrix.in"; }

std::filesystem::path PluginHome::statusPage() const { return path() / "Vambrix.html"; }
#endif

void PluginHome::writeSettings(std::string_view text) const {
    writeTextFile(settingsFile().string(), text);
}

std::filesystem::path PluginHome::copyOfLibrary(const std::filesystem::path& built) const {
    const std::filesystem::path copy = path() / built.filename();
    // copy_file throws when the target exists, so one home takes a library of a given file name
    // once.
    std::filesystem::copy_file(built, copy);
    return copy;
}

}  // namespace vambrix::testing
