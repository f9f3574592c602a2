/*
 * Tries the preset name and the paths from the command line ahead of the work, throwing a
 * ToolError that names the one at fault. No check creates or changes a file.
 */
#include "tools/settings_checks.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/tool_error.h"

namespace vambrix::tools {

const Preset& chosenPreset(const std::string& name) {
    const Preset* preset = findPreset(name);
    if (preset == nullptr)
        throw ToolError("--preset " + name, "no such preset; `vambrix presets` lists them",
                        EXIT_REFUSED);
    return *preset;
}

void checkReadable(const std::string& path) {
    // Tested first, because fopen can open a folder for reading on Linux.
    if (std::filesystem::is_directory(path)) throw ToolError(path, "is a folder");
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        throw ToolError(path,
                        std::string("cannot read the settings file: ") + std::strerror(errno));
    std::fclose(file);
}

// "a" truncates nothing.
void checkStatusPageWritable(const std::string& path) {
    const auto fail = [&path](int reason) {
        throw ToolError(path,
                        std::string("cannot write the status page: ") + std::strerror(reason));
    };
    // Only an existing page is opened: "a" would create a missing one, so for that its folder is
    // tested instead.
    if (std::filesystem::exists(path)) {
        std::FILE* file = std::fopen(path.c_str(), "a");
        if (file == nullptr) fail(errno);
        std::fclose(file);
        return;
    }
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare name such as status.html has no parent path and belongs to the current folder.
    if (folder.empty()) folder = ".";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) fail(errno);
}

}  // namespace vambrix::tools
