/*
 * Creates a uniquely named folder for a test, deletes it with its contents on destruction, and
 * reads and writes whole files byte for byte.
 */
#include "tests/engine/support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vambrix::testing {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vambrix-test-XXXXXX").string();
    // mkdtemp writes the final name over the XXXXXX, so it needs a writable buffer that ends in a
    // null.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
    path_ = name.data();
}

TempFolder::~TempFolder() {
    // With an error code, remove_all reports a file system error instead of throwing out of the
    // destructor.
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
    // An empty file still gives an empty string; nullopt means the file could not be opened.
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace vambrix::testing
