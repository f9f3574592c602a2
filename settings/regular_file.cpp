#include "settings/regular_file.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <utility>

namespace vambrix {
namespace {

bool namesNoFile(const char* path) { return path == nullptr || path[0] == '\0'; }

#if defined(_WIN32)

// Folders and devices are never opened; neither is a link (a reparse
// point) for writing, since who made it cannot be asked of the system here.
constexpr DWORD NEVER_READ = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
constexpr DWORD NEVER_WRITTEN = NEVER_READ | FILE_ATTRIBUTE_REPARSE_POINT;
// Others may read, rewrite, rename or delete the file while it is open.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
    ~Handle() {
        if (valid()) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// A file on a disk, not a pipe, a console or another device; `size` gets
// its length.
bool isDiskFile(HANDLE h, DWORD refused, uint64_t& size) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) return false;
    size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return (info.dwFileAttributes & refused) == 0;
}

// A path the system cannot describe is not opened at all (under wine,
// for example, a pipe or a link to a device in the folder that is c:\).
Handle openForReading(const char* path) {
    const DWORD attributes = namesNoFile(path) ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & NEVER_READ) != 0) {
        return Handle(INVALID_HANDLE_VALUE);
    }
    Handle file(CreateFileA(path, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    uint64_t size = 0;
    if (file.valid() && !isDiskFile(file.get(), NEVER_READ, size)) {
        return Handle(INVALID_HANDLE_VALUE);
    }
    return file;
}

#else

// The file an open descriptor reaches is still the regular file that was
// looked at before opening (nothing was put in its place meanwhile).
bool isSameRegularFile(int fd, const struct stat& expected, off_t& size) {
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
    size = opened.st_size;
    return opened.st_dev == expected.st_dev && opened.st_ino == expected.st_ino;
}

// Never blocks on the opening itself (a pipe or a device that slipped in
// between the look and the open, a file lease held by another program),
// and never makes a terminal the controlling one.
constexpr int OPEN_FLAGS = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }

private:
    int fd_;
};

Descriptor openForReading(const char* path) {
    struct stat named;
    if (namesNoFile(path) || stat(path, &named) != 0 || !S_ISREG(named.st_mode)) {
        return Descriptor(-1);
    }
    Descriptor file(open(path, O_RDONLY | OPEN_FLAGS));
    off_t size = 0;
    if (file.valid() && !isSameRegularFile(file.get(), named, size)) return Descriptor(-1);
    return file;
}

// The rule the kernel applies to links in shared folders: a link is
// followed only when it belongs to the user who follows it; and the file
// it names must belong to that user too.
bool isOwnLinkToOwnFile(const char* path, const struct stat& link, struct stat& target) {
    const uid_t user = geteuid();
    return link.st_uid == user && stat(path, &target) == 0 && target.st_uid == user;
}

// The page opened for writing, `size` its present length. Nothing at the
// path: a new file, exclusively, so that a link made meanwhile is not
// followed.
Descriptor openForRewriting(const char* path, off_t& size) {
    size = 0;
    struct stat named;
    if (lstat(path, &named) != 0) {
        if (errno != ENOENT) return Descriptor(-1);
        return Descriptor(open(path, O_WRONLY | O_CREAT | O_EXCL | OPEN_FLAGS, 0666));
    }
    struct stat target = named;
    const bool link = S_ISLNK(named.st_mode);
    if (link && !isOwnLinkToOwnFile(path, named, target)) return Descriptor(-1);
    if (!S_ISREG(target.st_mode)) return Descriptor(-1);
    Descriptor file(open(path, O_WRONLY | OPEN_FLAGS | (link ? 0 : O_NOFOLLOW)));
    if (file.valid() && !isSameRegularFile(file.get(), target, size)) return Descriptor(-1);
    return file;
}

#endif

}  // namespace

#if defined(_WIN32)

std::ptrdiff_t readRegularFile(const char* path, char* bytes, size_t capacity) {
    const Handle file = openForReading(path);
    if (!file.valid()) return -1;
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(capacity, MAXDWORD));
    DWORD got = 0;
    if (!ReadFile(file.get(), bytes, wanted, &got, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(got);
}

bool canReadRegularFile(const char* path) { return openForReading(path).valid(); }

bool rewriteRegularFile(const char* path, const char* bytes, size_t size) {
    if (namesNoFile(path)) return false;
    // Where the system describes nothing, a new file, made only if nothing
    // is there after all; else only an existing file of a kind written.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & NEVER_WRITTEN) != 0) return false;
    const DWORD disposition = attributes == INVALID_FILE_ATTRIBUTES ? CREATE_NEW : OPEN_EXISTING;
    const Handle file(CreateFileA(path, GENERIC_WRITE, SHARE_ALL, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    uint64_t oldSize = 0;
    if (!file.valid() || !isDiskFile(file.get(), NEVER_WRITTEN, oldSize)) return false;
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes, static_cast<DWORD>(size), &written, nullptr) ||
        written != size) {
        return false;
    }
    if (oldSize <= size) return true;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
}

#else

std::ptrdiff_t readRegularFile(const char* path, char* bytes, size_t capacity) {
    const Descriptor file = openForReading(path);
    if (!file.valid()) return -1;
    ssize_t got;
    do {
        got = read(file.get(), bytes, capacity);
    } while (got < 0 && errno == EINTR);
    return got;
}

bool canReadRegularFile(const char* path) { return openForReading(path).valid(); }

bool rewriteRegularFile(const char* path, const char* bytes, size_t size) {
    if (namesNoFile(path)) return false;
    off_t oldSize = 0;
    const Descriptor file = openForRewriting(path, oldSize);
    if (!file.valid() || write(file.get(), bytes, size) != static_cast<ssize_t>(size)) {
        return false;
    }
    const off_t length = static_cast<off_t>(size);
    return oldSize <= length || ftruncate(file.get(), length) == 0;
}

#endif

}  // namespace vambrix
