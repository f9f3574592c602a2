// A temporary home folder for one test: HOME points at it, the built
// plug-in is copied into it and loaded from there, so every sandbox loads a
// fresh library with its own engine and its own settings file path.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/plugin_home.h"
#include "tests/support/temp_folder.h"
#include "tests/support/vst_test_host.h"

namespace vambrix::testing {

class PluginSandbox {
public:
    PluginSandbox() = default;
    ~PluginSandbox();
    PluginSandbox(const PluginSandbox&) = delete;
    PluginSandbox& operator=(const PluginSandbox&) = delete;

    std::filesystem::path home() const { return home_.path(); }
    std::filesystem::path settingsFile() const { return home_.settingsFile(); }
    std::filesystem::path statusPage() const { return home_.statusPage(); }
    void writeSettings(std::string_view text) const { home_.writeSettings(text); }

    // Loads a private copy of the built plug-in (once per sandbox).
    PluginLibrary& library();

private:
    PluginHome home_;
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
    TempFolder folder_;
    int savedFd_ = -1;
    std::string file_;
};

// Runs a shell command and returns what it wrote on standard output.
std::string commandOutput(const std::string& command);

// The built plug-in, as CMake placed it.
std::filesystem::path builtPluginPath();

}  // namespace vambrix::testing
