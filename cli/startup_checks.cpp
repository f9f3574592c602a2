#include "cli/startup_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/tool_error.h"

namespace vambrix::tools {

const Preset& chosenPreset(const std::string& name) {
    const Preset* preset = findPreset(name);
    if (preset == nullptr)
        throw ToolError("--preset " + name, "no such preset; `vambrix presets` lists them",
                        EXIT_REFUSED);
    return *preset;
}

namespace {

// Only a regular file is read or written: a pipe or a device would hold
// the render up (or never end), and is refused before it is opened.
// `what` names the file's part in the render.
void checkRegularOrAbsent(const std::string& path, const std::string& what) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return;
    if (std::filesystem::is_directory(status)) throw ToolError(path, "is a folder");
    if (!std::filesystem::is_regular_file(status))
        throw ToolError(path, "not a regular file; " + what + " must be one");
}

}  // namespace

void checkReadable(const std::string& path) {
    checkRegularOrAbsent(path, "the settings file");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw ToolError(path,
                        std::string("cannot read the settings file: ") + std::strerror(errno));
    ::close(fd);
}

// "a" truncates nothing.
void checkStatusPageWritable(const std::string& path) {
    const auto fail = [&path](int reason) {
        throw ToolError(path,
                        std::string("cannot write the status page: ") + std::strerror(reason));
    };
    checkRegularOrAbsent(path, "the status page");
    if (std::filesystem::exists(path)) {
        std::FILE* file = std::fopen(path.c_str(), "a");
        if (file == nullptr) fail(errno);
        std::fclose(file);
        return;
    }
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) fail(errno);
}

}  // namespace vambrix::tools
