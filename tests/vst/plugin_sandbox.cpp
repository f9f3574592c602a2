/*
 * Loads a private plug-in copy for a sandbox and captures text that tests check. The first
 * library() call copies the plug-in, points HOME and loads; later calls return the same object.
 * StderrCapture keeps the old descriptor 2 until finish() or its destructor restores it.
 */
#include "tests/vst/plugin_sandbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vambrix::testing {
namespace {

constexpr int COMMAND_LINE_CHARS = 1024;

}  // namespace

#if defined(_WIN32)
// The Windows test programs sit beside the DLL they load.
std::filesystem::path builtPluginPath() {
    return testing::runningProgramFolder() / VAMBRIX_VST_PLUGIN_PATH;
}
#else
std::filesystem::path builtPluginPath() { return VAMBRIX_VST_PLUGIN_PATH; }
#endif

// Unloads the library while the home folder holding its file still exists.
PluginSandbox::~PluginSandbox() { library_.reset(); }

std::string commandOutput(const std::string& command) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string output;
    char line[COMMAND_LINE_CHARS];
    while (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
    pclose(pipe);
    return output;
}

PluginLibrary& PluginSandbox::library() {
    if (!library_) {
        const std::filesystem::path copy = home_.copyOfLibrary(builtPluginPath());
        // Set before loading, so code run at load time already sees this HOME.
        home_.pointHomeHere();
        library_ = std::make_unique<PluginLibrary>(copy.string());
        if (!library_->loaded()) throw std::runtime_error("cannot load plug-in: " + library_->error());
    }
    return *library_;
}

StderrCapture::StderrCapture() : file_(folder_.file("stderr.txt")) {
    // Flushed first, so text already buffered goes to the old destination, not the capture file.
    std::fflush(stderr);
    savedFd_ = dup(STDERR_FILENO);
    const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    ::close(fd);
}

StderrCapture::~StderrCapture() {
    if (savedFd_ >= 0) finish();
}

std::string StderrCapture::finish() {
    // Skipped on a second call, which only reads the file again.
    if (savedFd_ >= 0) {
        std::fflush(stderr);
        dup2(savedFd_, STDERR_FILENO);
        ::close(savedFd_);
        savedFd_ = -1;
    }
    std::ifstream in(file_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vambrix::testing
