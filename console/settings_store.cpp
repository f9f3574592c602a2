/*
 * Reads the settings file and replaces it by way of a temporary file renamed into place, holding
 * the replaced text in memory. Both write() and undo() keep the mutex from reading the old text
 * until previous_ is set, so two changes cannot mix up the step back. The reading methods take no
 * lock, as a rename shows them either the old file or the new one.
 */
#include "console/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "settings/settings_reader.h"

namespace vambrix::console {
namespace {

// Takes its cause from errno, which must still hold the failed call's code.
std::runtime_error fileError(const std::string& path, const std::string& what) {
    return std::runtime_error(path + ": " + what + ": " + std::strerror(errno));
}

// The folder a new file goes into: beside the file a link points at, so
// that the rename replaces the file and keeps the link.
std::string realTarget(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) {
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        // A relative link counts from the link's own folder: /a/b.conf pointing at ../c.conf gives
        // /a/../c.conf.
        if (!error)
            return (target.is_absolute() ? target
                                         : std::filesystem::path(path).parent_path() / target)
                .string();
    }
    return path;
}

}  // namespace

SettingsStore::SettingsStore(std::string path, std::string fallbackText)
    : path_(std::move(path)), fallbackText_(std::move(fallbackText)) {}

std::optional<std::string> SettingsStore::fileText() const {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path_, error)) return std::nullopt;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<char> bytes(SETTINGS_READ_MAX);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Only the bytes read are kept, so a short file brings no zeros from the buffer.
    return std::string(bytes.data(), static_cast<size_t>(in.gcount()));
}

std::string SettingsStore::textInForce() const { return fileText().value_or(fallbackText_); }

void SettingsStore::replaceFile(const std::string& text) const {
    const std::string target = realTarget(path_);
    // Made beside the target because a rename cannot cross file systems. mkstemp fills in the six
    // X in place.
    std::string temporary = target + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) throw fileError(target, "cannot make a new settings file beside it");
    // The new file keeps the old one's permissions where there is one.
    struct stat old {};
    // Needed because mkstemp opens the file to its owner alone; the mask drops the file type from
    // st_mode.
    fchmod(fd, ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // Synced before the rename, so that the name does not come to point at data not yet on disk.
    const bool complete = written == text.size() && ::fsync(fd) == 0;
    // close and unlink may change errno, so the cause is kept and put back for fileError.
    const int saved = errno;
    ::close(fd);
    if (!complete || std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int cause = complete ? errno : saved;
        ::unlink(temporary.c_str());
        errno = cause;
        throw fileError(target, "cannot write the settings file");
    }
}

void SettingsStore::write(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::string before = textInForce();
    replaceFile(text);
    // Set only after the replacement succeeded; a throw keeps the earlier step back.
    previous_ = std::move(before);
}

bool SettingsStore::undo() {
    std::lock_guard lock(mutex_);
    if (!previous_) return false;
    std::string before = textInForce();
    replaceFile(*previous_);
    // Undo swaps the two texts, so a second undo brings back what the first one removed.
    previous_ = std::move(before);
    return true;
}

bool SettingsStore::canUndo() const {
    std::lock_guard lock(mutex_);
    return previous_.has_value();
}

}  // namespace vambrix::console
