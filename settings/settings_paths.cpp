#include "settings/settings_paths.h"

#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>
#endif

namespace vambrix {
namespace {

#if defined(_WIN32)
std::string fixedPath(const char* name) { return std::string("c:\\") + name; }
#else
std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
    return ".";
}

std::string fixedPath(const char* name) {
    std::string dir = homeDirectory();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + name;
}
#endif

const SettingsPaths gFixedPaths = {fixedPath(SETTINGS_FILE_NAME), fixedPath(STATUS_PAGE_NAME)};

}  // namespace

const SettingsPaths& fixedSettingsPaths() { return gFixedPaths; }

}  // namespace vambrix
