// The one place that decides where the settings file and the status page
// live. The plug-ins always use the fixed paths; the command-line tool and
// the tests may point the refresh at other files.
#pragma once

namespace vambrix {

inline constexpr const char* SETTINGS_FILE_NAME = "Vambrix.in";
inline constexpr const char* STATUS_PAGE_NAME = "Vambrix.html";

struct SettingsPaths {
    const char* settingsFile;
    const char* statusPage;
};

// c:\Vambrix.in and c:\Vambrix.html on Windows; elsewhere the same names in
// the home directory of the user running the host (HOME, else the password
// database), and empty paths, which name no file, when neither gives one.
// Decided when the library loads.
SettingsPaths fixedSettingsPaths();

// The paths the refresh uses now: the fixed ones unless overridden.
SettingsPaths activeSettingsPaths();

// Points the refresh at other files (copied); call it before audio runs.
void overrideSettingsPaths(const char* settingsFile, const char* statusPage);

// Back to the fixed paths.
void useFixedSettingsPaths();

}  // namespace vambrix
