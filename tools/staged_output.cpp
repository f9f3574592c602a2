#include "tools/staged_output.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include "tools/tool_error.h"

namespace vambrix::tools {
namespace {

constexpr mode_t NEW_FILE_MODE = 0666;  // narrowed by the umask
constexpr int NAME_ATTEMPTS = 100;
constexpr int LINK_HOPS = 40;  // as many as the system follows

std::atomic<int> gTemporaryCount{0};

// The temporary file being written, removed if the program is interrupted
// (one staged output at a time: the renderer writes its files in turn).
char gPendingPath[PATH_MAX] = {};
constexpr int INTERRUPTING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removePendingAndStop(int signalNumber) {
    if (gPendingPath[0] != '\0') unlink(gPendingPath);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void setPending(const std::string& path) {
    static std::once_flag handlersInstalled;
    std::call_once(handlersInstalled, [] {
        for (int signalNumber : INTERRUPTING_SIGNALS)
            std::signal(signalNumber, removePendingAndStop);
    });
    gPendingPath[0] = '\0';
    if (path.size() < sizeof gPendingPath) std::memcpy(gPendingPath, path.c_str(), path.size() + 1);
}

void clearPending() { gPendingPath[0] = '\0'; }

std::string temporaryName(const std::filesystem::path& finalPath) {
    std::string name = ".";
    name += finalPath.filename().string();
    name += ".vambrix-" + std::to_string(getpid()) + "-" + std::to_string(++gTemporaryCount);
    name += ".part";
    return (finalPath.parent_path() / name).string();
}

// Where the audio goes: the path itself, or for a link the file it points
// to (which need not exist yet), followed through further links.
std::filesystem::path linkTarget(const std::string& shownPath) {
    std::filesystem::path target = shownPath;
    std::error_code error;
    for (int hop = 0; std::filesystem::is_symlink(std::filesystem::symlink_status(target, error));
         ++hop) {
        if (hop == LINK_HOPS) throw ToolError(shownPath, "cannot write the output: too many links");
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

// Only a new or regular file is replaced by the staged one: a pipe or a
// device must not turn into a file.
void checkReplaceable(const std::filesystem::path& target, const std::string& shownPath) {
    std::error_code error;
    const auto status = std::filesystem::status(target, error);
    if (!std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return;
    if (std::filesystem::is_directory(status))
        throw ToolError(shownPath, "cannot write the output: is a folder");
    throw ToolError(shownPath, "not a regular file");
}

}  // namespace

StagedOutput::StagedOutput(const std::string& finalPath) : finalPath_(finalPath) {
    writtenPath_ = linkTarget(finalPath).string();
    checkReplaceable(writtenPath_, finalPath);
    for (int attempt = 0; attempt < NAME_ATTEMPTS && fd_ < 0; ++attempt) {
        temporaryPath_ = temporaryName(writtenPath_);
        fd_ = ::open(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL, NEW_FILE_MODE);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int reason = errno;
        temporaryPath_.clear();
        throw ToolError(finalPath,
                        std::string("cannot write the output: ") + std::strerror(reason));
    }
    setPending(temporaryPath_);
}

StagedOutput::~StagedOutput() {
    clearPending();
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temporaryPath_.empty()) std::remove(temporaryPath_.c_str());
}

int StagedOutput::takeDescriptor() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void StagedOutput::commit() {
    if (std::rename(temporaryPath_.c_str(), writtenPath_.c_str()) != 0)
        throw ToolError(finalPath_,
                        std::string("cannot write the output: ") + std::strerror(errno));
    committed_ = true;
    clearPending();
}

}  // namespace vambrix::tools
