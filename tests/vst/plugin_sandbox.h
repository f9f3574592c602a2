// A temporary home folder for one test: HOME points at it, the built
// plug-in is copied into it and loaded from there, so every sandbox loads a
// fresh library with its own engine and its own settings file path.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "tests/vst/vst_test_host.h"

namespace vambrix::testhost {

class PluginSandbox {
public:
    PluginSandbox();
    ~PluginSandbox();
    PluginSandbox(const PluginSandbox&) = delete;
    PluginSandbox& operator=(const PluginSandbox&) = delete;

    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path settingsFile() const;
    std::filesystem::path statusPage() const;

    // Writes $HOME/Vambrix.in.
    void writeSettings(std::string_view text) const;

    // Loads a private copy of the built plug-in (once per sandbox).
    PluginLibrary& library();

private:
    std::filesystem::path home_;
    std::unique_ptr<PluginLibrary> library_;
};

// Collects what is written to standard error (file descriptor 2) while it
// lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Stops capturing and returns the text.
    std::string finish();

private:
    int savedFd_ = -1;
    std::filesystem::path file_;
};

// Runs a shell command and returns what it wrote on standard output.
std::string commandOutput(const std::string& command);

// The built plug-in, as CMake placed it.
std::filesystem::path builtPluginPath();

}  // namespace vambrix::testhost
