// Loads a plug-in library the way a host on each system does: dlopen on
// Linux, LoadLibrary on Windows. The test hosts and drivers use it, so the
// same host sources run on both.
#pragma once

#include <filesystem>

namespace vambrix::testing {

class SharedLibrary {
public:
    // Throws std::runtime_error saying which file failed and why.
    explicit SharedLibrary(const std::filesystem::path& file);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of an exported symbol, or null when it is not there.
    void* find(const char* name) const;
    // The same, but throws when it is not there.
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

// The folder of the running program: where the Windows test programs find
// the DLLs they load.
std::filesystem::path runningProgramFolder();

}  // namespace vambrix::testing
