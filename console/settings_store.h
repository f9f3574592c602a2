// The settings file the console writes: each change a whole new file
// renamed over the old one, so that a refresh never reads half of one, and
// the text it replaced kept for one step back.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace vambrix::console {

class SettingsStore {
public:
    // `fallbackText`: what is in force while there is no file (the
    // preset the program runs on), which an undo of the first write puts
    // back as a file.
    SettingsStore(std::string path, std::string fallbackText);

    const std::string& path() const { return path_; }

    // The file's text, or nothing when there is no file to read.
    std::optional<std::string> fileText() const;
    // The file's text, or the fallback.
    std::string textInForce() const;

    // Writes `text` as the new file; throws std::runtime_error with a line
    // naming the file when it cannot (the old file is then untouched).
    void write(const std::string& text);
    // Puts back the text the last write replaced; false when there is
    // none.
    bool undo();
    bool canUndo() const;

private:
    void replaceFile(const std::string& text) const;

    std::string path_;
    std::string fallbackText_;
    mutable std::mutex mutex_;
    std::optional<std::string> previous_;
};

}  // namespace vambrix::console
