/*
 * Makes a uniquely named folder, hands out paths inside it and deletes the whole tree in the
 * destructor, with small helpers to read and write files whole. The unique name comes from
 * mkdtemp, or on Windows from the process id and a counter.
 */
#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vambrix::testing {
namespace {

#if defined(_WIN32)
constexpr int ATTEMPTS = 1000;

std::string makeFolder(const std::string& prefix) {
    // Counts on across calls, so later folders of this process do not retry the names already
    // used.
    static int made = 0;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    const std::string process = std::to_string(GetCurrentProcessId());
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const std::filesystem::path folder = base / (prefix + process + "-" + std::to_string(++made));
        // False means the name is taken, and the next number is tried; other failures throw.
        if (std::filesystem::create_directory(folder)) return folder.string();
    }
    throw std::runtime_error("cannot make a folder " + prefix + "* in " + base.string());
}
#else
std::string makeFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with a
    // terminator.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
    return name.data();
}
#endif

}  // namespace

TempFolder::TempFolder(const std::string& prefix) : path_(makeFolder(prefix)) {}

TempFolder::~TempFolder() {
    // Keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::file(std::string_view name) const {
    return (std::filesystem::path(path_) / name).string();
}

void writeTextFile(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> readTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // An empty file copies nothing, yet str() still gives an empty string, so it stays distinct
    // from a file that cannot be opened.
    text << in.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace vambrix::testing
