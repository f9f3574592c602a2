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
// HOME, else the password database; empty when neither names a folder.
std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
    return {};
}

// Without a home folder there is no fixed path: the empty path names no
// file, so nothing is read or written (rather than in whatever folder the
// host happens to run in).
std::string fixedPath(const char* name) {
    std::string dir = homeDirectory();
    if (dir.empty()) return {};
    if (dir.back() != '/') dir += '/';
    return dir + name;
}
#endif

const SettingsPaths gFixedPaths = {fixedPath(SETTINGS_FILE_NAME), fixedPath(STATUS_PAGE_NAME)};

}  // namespace

const SettingsPaths& fixedSettingsPaths() { return gFixedPaths; }

}  // namespace vambrix
