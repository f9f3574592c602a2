// Files of the test hosts: a new folder for each loaded plug-in, and on
// Windows the plug-ins' settings file and status page at their fixed place.
#pragma once

#include <filesystem>
#include <string>

namespace vambrix::test {

// A new, empty folder under the system's temporary folder, its name
// starting with `prefix`; throws std::runtime_error when none can be made.
std::filesystem::path makeTemporaryFolder(const std::string& prefix);

#if defined(_WIN32)
// The Windows plug-ins always use these two files.
inline const std::filesystem::path FIXED_SETTINGS_FILE = "c:\\Vambrix.in";
inline const std::filesystem::path FIXED_STATUS_PAGE = "c:\\Vambrix.html";

// Removes both, so that a test host starts without them.
void removeFixedFiles();
#endif

}  // namespace vambrix::test
