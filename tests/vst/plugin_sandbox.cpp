#include "tests/vst/plugin_sandbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/common/host_files.h"

namespace vambrix::testhost {
namespace {

constexpr int COMMAND_LINE_CHARS = 1024;

#if defined(_WIN32)
constexpr const char* PLUGIN_COPY_NAME = "Vambrix.dll";
#else
constexpr const char* SETTINGS_FILE_NAME = "Vambrix.in";
constexpr const char* STATUS_PAGE_NAME = "Vambrix.html";
constexpr const char* PLUGIN_COPY_NAME = "Vambrix.so";
#endif
constexpr const char* SANDBOX_PREFIX = "vambrix-vst-";

std::filesystem::path makeTemporaryFolder() { return test::makeTemporaryFolder(SANDBOX_PREFIX); }

}  // namespace

#if defined(_WIN32)
// The Windows test programs sit beside the DLL they load.
std::filesystem::path builtPluginPath() {
    return test::runningProgramFolder() / VAMBRIX_VST_PLUGIN_PATH;
}

// On Windows the plug-in's settings file and status page are always at c:\;
// the sandbox folder holds only the library copy.
PluginSandbox::PluginSandbox() : home_(makeTemporaryFolder()) { test::removeFixedFiles(); }

PluginSandbox::~PluginSandbox() {
    library_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
    test::removeFixedFiles();
}

std::filesystem::path PluginSandbox::settingsFile() const { return test::FIXED_SETTINGS_FILE; }

std::filesystem::path PluginSandbox::statusPage() const { return test::FIXED_STATUS_PAGE; }
#else
std::filesystem::path builtPluginPath() { return VAMBRIX_VST_PLUGIN_PATH; }

PluginSandbox::PluginSandbox() : home_(makeTemporaryFolder()) {
    // The plug-in decides its settings path from HOME when it is loaded.
    setenv("HOME", home_.c_str(), 1);
}

PluginSandbox::~PluginSandbox() {
    library_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
}

std::filesystem::path PluginSandbox::settingsFile() const { return home_ / SETTINGS_FILE_NAME; }

std::filesystem::path PluginSandbox::statusPage() const { return home_ / STATUS_PAGE_NAME; }
#endif

std::string commandOutput(const std::string& command) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string output;
    char line[COMMAND_LINE_CHARS];
    while (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
    pclose(pipe);
    return output;
}

void PluginSandbox::writeSettings(std::string_view text) const {
    std::ofstream(settingsFile()) << text;
}

PluginLibrary& PluginSandbox::library() {
    if (!library_) {
        const std::filesystem::path copy = home_ / PLUGIN_COPY_NAME;
        std::filesystem::copy_file(builtPluginPath(), copy);
        library_ = std::make_unique<PluginLibrary>(copy.string());
        if (!library_->loaded()) throw std::runtime_error("cannot load plug-in: " + library_->error());
    }
    return *library_;
}

StderrCapture::StderrCapture() : file_(makeTemporaryFolder() / "stderr.txt") {
    std::fflush(stderr);
    savedFd_ = dup(STDERR_FILENO);
    const int fd = open(file_.string().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    ::close(fd);
}

StderrCapture::~StderrCapture() {
    if (savedFd_ >= 0) finish();
    std::error_code ignored;
    std::filesystem::remove_all(file_.parent_path(), ignored);
}

std::string StderrCapture::finish() {
    if (savedFd_ >= 0) {
        std::fflush(stderr);
        dup2(savedFd_, STDERR_FILENO);
        ::close(savedFd_);
        savedFd_ = -1;
    }
    std::ifstream in(file_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vambrix::testhost
