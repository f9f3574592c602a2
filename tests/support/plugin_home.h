// A home folder for one plug-in under test. On Linux HOME points at it, so
// a plug-in loaded afterwards keeps its settings file and status page
// there; on Windows the plug-ins always use c:\, which the folder clears
// when it is made and when it goes. It also holds the host's private copy
// of the plug-in library, so every host loads a fresh library with an
// engine of its own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/temp_folder.h"

namespace vambrix::testing {

class PluginHome {
public:
    PluginHome();
    ~PluginHome();
    PluginHome(const PluginHome&) = delete;
    PluginHome& operator=(const PluginHome&) = delete;

    std::filesystem::path path() const { return folder_.path(); }
    std::filesystem::path settingsFile() const;
    std::filesystem::path statusPage() const;
    void writeSettings(std::string_view text) const;

    // On Linux points HOME at the folder again, for a host that loads its
    // plug-in after other homes were made.
    void pointHomeHere() const;

    // Copies the built library into the folder and returns the copy.
    std::filesystem::path copyOfLibrary(const std::filesystem::path& built) const;

private:
    TempFolder folder_{"vambrix-home-"};
};

#if defined(_WIN32)
// The Windows plug-ins always use these two files.
inline const std::filesystem::path FIXED_SETTINGS_FILE = "c:\\Vambrix.in";
inline const std::filesystem::path FIXED_STATUS_PAGE = "c:\\Vambrix.html";

// Removes both, so that a test host starts without them.
void removeFixedFiles();
#endif

}  // namespace vambrix::testing
