#include "settings/usable_settings_file.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "settings/key_index.h"
#include "settings/regular_file.h"
#include "settings/settings_reader.h"
#include "settings/token_reader.h"

namespace vambrix {
namespace {

// What stands at `path` when no regular file can be read there.
std::string notReadable(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    switch (status.type()) {
        case std::filesystem::file_type::not_found:
        case std::filesystem::file_type::none: return "no file";
        case std::filesystem::file_type::directory: return "a folder";
        case std::filesystem::file_type::regular: return "a file that cannot be read";
        default: return "not a regular file";
    }
}

// The reader applies every key that stands where it looks for one, and a
// key that stands in a separator's or a value's place follows a key it
// applied: so a text sets a key exactly when one of its tokens is a key.
bool setsAKey(std::string_view text) {
    TokenReader tokens(text);
    std::string_view token;
    while (tokens.next(token))
        if (findParamKey(token) != NO_KEY) return true;
    return false;
}

}  // namespace

bool usableSettingsFile(const std::string& path, std::string& found) {
    if (path.empty()) {
        found = "no home folder";
        return false;
    }
    std::string bytes(SETTINGS_READ_MAX, '\0');
    const std::ptrdiff_t size = readRegularFile(path.c_str(), bytes.data(), bytes.size());
    if (size < 0) {
        found = notReadable(path);
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
#if defined(_WIN32)
    // Read in text mode, a file ends at its first Ctrl-Z, as the reader has it.
    bytes.resize(std::min(bytes.size(), bytes.find('\x1a')));
#endif
    if (bytes.empty()) {
        found = "an empty file";
        return false;
    }
    if (!setsAKey(bytes)) {
        found = "a file that sets no key";
        return false;
    }
    found.clear();
    return true;
}

}  // namespace vambrix
