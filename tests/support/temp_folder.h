// A folder of its own under the system's temporary directory, removed with
// everything in it when the object goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vambrix::testing {

class TempFolder {
public:
    // The folder's name starts with `prefix`; throws std::runtime_error when
    // no folder can be made.
    explicit TempFolder(const std::string& prefix = "vambrix-test-");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // The path of a file inside the folder.
    std::string file(std::string_view name) const;

private:
    std::string path_;
};

// Writes the text to the file, replacing what it held.
void writeTextFile(const std::string& path, std::string_view text);

// The file's bytes, or nothing when it cannot be opened.
std::optional<std::string> readTextFile(const std::string& path);

bool fileExists(const std::string& path);

}  // namespace vambrix::testing
