/*
 * Makes uniquely named temporary folders for the test hosts, by counting up names on Windows and
 * through mkdtemp elsewhere, and on Windows also deletes the two fixed files.
 */
#include "tests/common/host_files.h"

#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace vambrix::test {

#if defined(_WIN32)

namespace {

constexpr int ATTEMPTS = 1000;

}  // namespace

std::filesystem::path makeTemporaryFolder(const std::string& prefix) {
    static int made = 0;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    const std::string process = std::to_string(GetCurrentProcessId());
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const std::filesystem::path folder = base / (prefix + process + "-" + std::to_string(++made));
        // False means a folder of this name exists already, so the next number is tried; other
        // failures throw filesystem_error, itself a runtime_error.
        if (std::filesystem::create_directory(folder)) return folder;
    }
    throw std::runtime_error("cannot make a folder " + prefix + "* in " + base.string());
}

void removeFixedFiles() {
    std::error_code ignored;
    std::filesystem::remove(FIXED_SETTINGS_FILE, ignored);
    std::filesystem::remove(FIXED_STATUS_PAGE, ignored);
}

#else

std::filesystem::path makeTemporaryFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    // mkdtemp writes the chosen name over the six X characters, so pattern is then the folder's
    // path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
    return pattern;
}

#endif

}  // namespace vambrix::test
