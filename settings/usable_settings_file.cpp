#include "settings/usable_settings_file.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "engine/engine_params.h"
#include "settings/regular_file.h"
#include "settings/settings_reader.h"

namespace vambrix {
namespace {

// What stands at the path when it is no regular file, or nullptr for a
// regular file (or one that cannot be looked at, which the reading finds).
const char* notAFile(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    switch (status.type()) {
        case fs::file_type::not_found: return "missing";
        case fs::file_type::regular: return nullptr;
        case fs::file_type::directory: return "a folder";
        case fs::file_type::fifo: return "a pipe";
        case fs::file_type::character:
        case fs::file_type::block: return "a device";
        case fs::file_type::socket: return "a socket";
        case fs::file_type::none: return nullptr;
        default: return "not a regular file";
    }
}

// Text in UTF-8 or one of the 8-bit encodings holds no zero byte; a text
// in UTF-16 or UTF-32, a binary file or the hole of a sparse file does.
bool isText(std::string_view bytes) { return bytes.find('\0') == std::string_view::npos; }

}  // namespace

bool usableSettingsFile(const std::string& path, std::string& found) {
    if (path.empty()) {
        found = "missing (no path)";
        return false;
    }
    if (const char* what = notAFile(path)) {
        found = what;
        return false;
    }
    const auto bytes = std::make_unique<char[]>(SETTINGS_READ_MAX);
    const std::ptrdiff_t size = readRegularFile(path.c_str(), bytes.get(), SETTINGS_READ_MAX);
    const std::string_view text(bytes.get(), size < 0 ? 0 : static_cast<size_t>(size));
    EngineParams params = defaultEngineParams();
    if (size >= 0 && readSettingsText(params, text) > 0) {
        found.clear();
        return true;
    }
    if (size < 0) {
        found = "unreadable";
    } else if (text.empty()) {
        found = "empty";
    } else if (!isText(text)) {
        found = "not text";
    } else {
        found = "text that sets no key";
    }
    return false;
}

}  // namespace vambrix
