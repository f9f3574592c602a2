#include "audio_io/output_file.h"

#include <atomic>
#include <charconv>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/tool_error.h"

namespace vambrix::tools {
namespace {

constexpr mode_t NEW_FILE_MODE = 0666;  // narrowed by the umask
constexpr int NAME_ATTEMPTS = 100;
constexpr int LINK_HOPS = 40;  // as many as the system follows

std::atomic<int> gTemporaryCount{0};

// The temporary files being written, removed if a signal stops the
// program. A fixed table, so that the handler touches nothing but these
// bytes: a StagedOutput claims a slot for as long as its file is pending.
struct PendingSlot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> holdsPath{false};
    char path[PATH_MAX] = {};
};
PendingSlot gPending[MAX_PENDING_OUTPUTS];

// Every signal whose default action ends the program and that can be
// caught; SIGKILL cannot, and what it leaves the next run removes.
constexpr int STOPPING_SIGNALS[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,  SIGUSR1,
    SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
    SIGPOLL, SIGSYS,
};

extern "C" void removePendingAndStop(int signalNumber) {
    for (const PendingSlot& slot : gPending)
        if (slot.holdsPath.load(std::memory_order_acquire)) unlink(slot.path);
    // Raised again with the default action, which ends the program once
    // the handler returns.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// A signal the program was started with ignored stays ignored.
void installHandlers() {
    for (int signalNumber : STOPPING_SIGNALS) {
        struct sigaction current {};
        if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction removing {};
        removing.sa_handler = removePendingAndStop;
        sigemptyset(&removing.sa_mask);
        sigaction(signalNumber, &removing, nullptr);
    }
}

// Returns the slot now holding `path`, or -1 when all are taken.
int claimPending(const std::string& path) {
    static std::once_flag handlersInstalled;
    std::call_once(handlersInstalled, installHandlers);
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < MAX_PENDING_OUTPUTS; ++i) {
        bool expected = false;
        PendingSlot& slot = gPending[i];
        if (!slot.claimed.compare_exchange_strong(expected, true)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.holdsPath.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void releasePending(int slot) {
    if (slot < 0) return;
    gPending[slot].holdsPath.store(false, std::memory_order_release);
    gPending[slot].claimed.store(false);
}

constexpr std::string_view TEMPORARY_MARK = ".vambrix-";
constexpr std::string_view TEMPORARY_ENDING = ".part";

// What the names of the temporary files of `finalPath` start with.
std::string temporaryPrefix(const std::filesystem::path& finalPath) {
    std::string prefix = ".";
    prefix += finalPath.filename().string();
    prefix += TEMPORARY_MARK;
    return prefix;
}

std::string temporaryName(const std::filesystem::path& finalPath) {
    std::string name = temporaryPrefix(finalPath);
    name += std::to_string(getpid());
    name += "-";
    name += std::to_string(++gTemporaryCount);
    name += TEMPORARY_ENDING;
    return (finalPath.parent_path() / name).string();
}

// The process that wrote a temporary file, from its name (0 if the name is
// not one of ours).
pid_t writerOf(const std::string& name, const std::string& prefix) {
    if (!name.starts_with(prefix) || !name.ends_with(TEMPORARY_ENDING)) return 0;
    pid_t pid = 0;
    const char* first = name.data() + prefix.size();
    const auto [end, error] = std::from_chars(first, name.data() + name.size(), pid);
    if (error != std::errc() || end == first || *end != '-' || pid <= 0) return 0;
    return pid;
}

// Temporary files of `finalPath` left by runs that were killed outright:
// their process is gone. Only the user's own regular files are removed.
void removeStaleTemporaries(const std::filesystem::path& finalPath) {
    std::filesystem::path folder = finalPath.parent_path();
    if (folder.empty()) folder = ".";
    const std::string prefix = temporaryPrefix(finalPath);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const pid_t pid = writerOf(entry.path().filename().string(), prefix);
        if (pid == 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == geteuid())
            unlink(entry.path().c_str());
    }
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

// The stand-in name of standard output in the temporary folder, whose
// temporaries are named like any output's.
constexpr const char* STANDARD_OUTPUT_NAME = "vambrix-standard-output";
constexpr size_t COPY_BYTES = 65536;

// The whole file at `path` onto standard output.
void copyToStandardOutput(const std::string& path) {
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw ToolError("standard output", std::strerror(errno));
    std::vector<char> bytes(COPY_BYTES);
    for (;;) {
        const ssize_t got = ::read(in, bytes.data(), bytes.size());
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        for (ssize_t done = 0; got > 0 && done < got;) {
            const ssize_t put = ::write(STDOUT_FILENO, bytes.data() + done,
                                        static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                const int reason = errno;
                ::close(in);
                throw ToolError("standard output", std::string("write failed: ") +
                                                       std::strerror(reason));
            }
            done += put;
        }
        if (got < 0) {
            const int reason = errno;
            ::close(in);
            throw ToolError(path, std::strerror(reason));
        }
    }
    ::close(in);
}

}  // namespace

StagedOutput::StagedOutput(const std::string& finalPath)
    : finalPath_(finalPath), toStandardOutput_(finalPath == STANDARD_STREAM) {
    writtenName_ = finalPath;
    if (toStandardOutput_) {
        const std::filesystem::path folder = std::filesystem::temp_directory_path();
        writtenPath_ = (folder / STANDARD_OUTPUT_NAME).string();
        writtenName_ = "the temporary file of standard output in " + folder.string();
    } else {
        writtenPath_ = linkTarget(finalPath).string();
        checkReplaceable(writtenPath_, finalPath);
    }
    removeStaleTemporaries(writtenPath_);
    int reason = EEXIST;
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        temporaryPath_ = temporaryName(writtenPath_);
        // Claimed before the file exists, so that a signal that comes as
        // soon as it appears removes it too.
        pendingSlot_ = claimPending(temporaryPath_);
        fd_ = ::open(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL, NEW_FILE_MODE);
        if (fd_ >= 0) return;
        reason = errno;
        releasePending(std::exchange(pendingSlot_, -1));
        if (reason != EEXIST) break;
    }
    temporaryPath_.clear();
    throw ToolError(writtenName_, std::string("cannot write the output: ") + std::strerror(reason));
}

StagedOutput::~StagedOutput() {
    releasePending(std::exchange(pendingSlot_, -1));
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temporaryPath_.empty()) std::remove(temporaryPath_.c_str());
}

int StagedOutput::takeDescriptor() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void StagedOutput::commit() {
    if (toStandardOutput_) {
        copyToStandardOutput(temporaryPath_);
        std::remove(temporaryPath_.c_str());
        committed_ = true;
        releasePending(std::exchange(pendingSlot_, -1));
        return;
    }
    if (std::rename(temporaryPath_.c_str(), writtenPath_.c_str()) != 0)
        throw ToolError(finalPath_,
                        std::string("cannot write the output: ") + std::strerror(errno));
    committed_ = true;
    releasePending(std::exchange(pendingSlot_, -1));
}

}  // namespace vambrix::tools
