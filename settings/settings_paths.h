// The one place that decides where the plug-ins' settings file and status
// page live. The renderer and the tests bind the refresh to files of their
// own instead.
#pragma once

#include <string>

namespace vambrix {

inline constexpr const char* SETTINGS_FILE_NAME = "Vambrix.in";
inline constexpr const char* STATUS_PAGE_NAME = "Vambrix.html";

// The two files a refresh uses; a path no file can be opened at (such as
// "") is skipped.
struct SettingsPaths {
    std::string settingsFile;
    std::string statusPage;
};

// c:\Vambrix.in and c:\Vambrix.html on Windows; elsewhere the same names in
// the home directory of the user running the host (HOME, else the password
// database), and empty paths, which name no file, when neither gives one.
// Decided when the library loads.
const SettingsPaths& fixedSettingsPaths();

}  // namespace vambrix
