/*
 * Builds places where a settings or page file is expected but something else stands, and tells
 * later whether they were disturbed. Each case pairs a name with a function that sets up the place
 * at a path; the HostilePlace it returns is asked through untouched() once the tested code has
 * run, and a null result means the place could not be made here. Outside Windows, inotify reveals
 * even a bare opening of a node, while on Windows only the folder case exists. A watchdog against
 * hangs and helpers for oversized files complete the set.
 */
#include "tests/support/hostile_places.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vambrix::testing {

namespace fs = std::filesystem;

// The thread may use mutex_, ended_ and done_ as soon as it starts, so the class must declare them
// ahead of watchdog_.
Deadline::Deadline(std::string what, std::chrono::seconds limit)
    : watchdog_([this, what = std::move(what), limit] {
          std::unique_lock lock(mutex_);
          // The predicate handles spurious wake-ups and a destructor that finished before this
          // wait began; false means the limit passed with done_ still unset.
          if (ended_.wait_for(lock, limit, [this] { return done_; })) return;
          std::fprintf(stderr, "still not done after %lld s, given up: %s\n",
                       static_cast<long long>(limit.count()), what.c_str());
          std::fflush(stderr);
          // Ends the whole process without unwinding, since a stuck thread could not be joined.
          // _Exit need not flush streams, hence the flush before it.
          std::_Exit(1);
      }) {}

Deadline::~Deadline() {
    {
        // Setting done_ under the lock keeps the change from slipping between the watchdog's check
        // and its sleep, where the notification would be lost. The lock must be released before
        // join(), because the watchdog needs the mutex to wake up and return.
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    ended_.notify_one();
    watchdog_.join();
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only the two ends are written; resize_file fills the gap with zeros. With 1048576 bytes and an
// end of 10, the write starts at 1048566 and the size stays 1048576. `bytes` must be at least
// end.size(), or the unsigned subtraction wraps.
void writeOversizedSettings(const fs::path& path, std::uintmax_t bytes, const std::string& start,
                            const std::string& end) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << start;
    fs::resize_file(path, bytes);
    // Opening with `in` as well as `out` keeps the contents; `out` alone would truncate the file.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(bytes - end.size()));
    file << end;
}

const std::vector<OversizedCase>& oversizedSettingsFiles() {
    static const std::vector<OversizedCase> cases = {
        {"OneMegabyte", 1u << 20}, {"TenMegabytes", 10u << 20}, {"OneGigabyte", 1u << 30}};
    return cases;
}

namespace {

// A folder where the file should be; left empty and in place.
class Folder : public HostilePlace {
public:
    explicit Folder(const fs::path& path) : path_(path) { fs::create_directory(path); }
    // Sees lasting changes only: a folder replaced, removed or filled. Listing it goes unnoticed
    // here.
    bool untouched() const override {
        return fs::is_directory(path_) && fs::is_empty(path_);
    }

private:
    fs::path path_;
};

std::unique_ptr<HostilePlace> makeFolder(const fs::path& path) {
    return std::make_unique<Folder>(path);
}

}  // namespace

#if defined(_WIN32)

bool canChangeOwners() { return false; }

const std::vector<HostilePlaceCase>& hostileSettingsPlaces() {
    static const std::vector<HostilePlaceCase> cases = {{"Folder", makeFolder}};
    return cases;
}

const std::vector<HostilePlaceCase>& hostilePagePlaces() { return hostileSettingsPlaces(); }

#else

bool canChangeOwners() { return geteuid() == 0; }

namespace {

// A user and group that own nothing of the test's.
constexpr uid_t OTHER_USER = 65534;
constexpr gid_t OTHER_GROUP = 65534;

// Any opening, reading or writing of a file system node, seen through the
// kernel's notifications (a link is watched at the node it names).
class Watch {
public:
    // IN_NONBLOCK lets quiet() return at once when no event is waiting, instead of blocking.
    explicit Watch(const fs::path& node) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || inotify_add_watch(fd_, node.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY) < 0) {
            throw std::system_error(errno, std::generic_category(), "watch " + node.string());
        }
    }
    ~Watch() { close(fd_); }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // EAGAIN means that no event is queued. A successful read takes events off the queue, so a
    // later call may answer true again.
    bool quiet() const {
        char events[4096];
        return read(fd_, events, sizeof events) < 0 && errno == EAGAIN;
    }

private:
    int fd_;
};

// A node that no one may open (a pipe, a device, a file of another user),
// watched, at the path itself or behind a link at the path.
class WatchedNode : public HostilePlace {
public:
    // Contents are read for regular files only; opening a pipe without a writer would block.
    WatchedNode(const fs::path& node, const fs::path& linkAt)
        : node_(node), bytes_(fs::is_regular_file(node) ? fileBytes(node) : ""), watch_(node) {
        if (!linkAt.empty()) fs::create_symlink(node, linkAt);
    }
    // The watch is asked first because fileBytes() opens the node and so raises events itself. For
    // a regular file this makes a second call return false, so ask once.
    bool untouched() const override {
        return watch_.quiet() && (!fs::is_regular_file(node_) || fileBytes(node_) == bytes_);
    }

private:
    fs::path node_;
    std::string bytes_;
    // Declared after bytes_ and thus initialised after it; otherwise the constructor's own reading
    // of the file would count as a disturbance.
    Watch watch_;
};

// A link at the path to a system device, or to nothing: left as it was,
// and nothing made where it points.
class PlainLink : public HostilePlace {
public:
    PlainLink(const fs::path& path, const fs::path& target)
        : path_(path), target_(target), targetExisted_(fs::exists(target)) {
        fs::create_symlink(target, path);
    }
    // Catches a link replaced by a file, a link pointed elsewhere, and a target that appeared or
    // vanished. For a link to nothing, targetExisted_ is false, so a write through the link that
    // creates the target makes this false. Reads of the target are not seen.
    bool untouched() const override {
        return fs::is_symlink(path_) && fs::read_symlink(path_) == target_ &&
               fs::exists(target_) == targetExisted_;
    }

private:
    fs::path path_, target_;
    bool targetExisted_;
};

void makeFifo(const fs::path& at) {
    if (mkfifo(at.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category());
}

// A twin of /dev/null of the test's own, so that any opening of it is seen.
bool makeDeviceNode(const fs::path& at) {
    // Without root, mknod is not even tried. It can fail for root too, and either way the callers
    // return null rather than throw.
    return canChangeOwners() && mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

fs::path besidePath(const fs::path& path, const char* name) { return path.parent_path() / name; }

std::unique_ptr<HostilePlace> pipeAt(const fs::path& path) {
    makeFifo(path);
    return std::make_unique<WatchedNode>(path, fs::path());
}

std::unique_ptr<HostilePlace> linkToPipe(const fs::path& path) {
    const fs::path pipe = besidePath(path, "pipe");
    makeFifo(pipe);
    return std::make_unique<WatchedNode>(pipe, path);
}

std::unique_ptr<HostilePlace> deviceAt(const fs::path& path) {
    if (!makeDeviceNode(path)) return nullptr;
    return std::make_unique<WatchedNode>(path, fs::path());
}

std::unique_ptr<HostilePlace> linkToDevice(const fs::path& path) {
    const fs::path device = besidePath(path, "device");
    if (!makeDeviceNode(device)) return nullptr;
    return std::make_unique<WatchedNode>(device, path);
}

std::unique_ptr<HostilePlace> linkToFolder(const fs::path& path) {
    const fs::path folder = besidePath(path, "folder");
    fs::create_directory(folder);
    return std::make_unique<WatchedNode>(folder, path);
}

std::unique_ptr<HostilePlace> linkTo(const fs::path& path, const char* target) {
    return std::make_unique<PlainLink>(path, target);
}

// Another file of the folder, with an owner of its own and a link to it.
std::unique_ptr<HostilePlace> linkToOtherFile(const fs::path& path, bool foreignLink,
                                              bool foreignFile) {
    if ((foreignLink || foreignFile) && !canChangeOwners()) return nullptr;
    const fs::path file = besidePath(path, "other-file");
    // Written, and given its owner, before the watch starts, so this setup raises no events.
    std::ofstream(file, std::ios::binary) << std::string(3000, '#');
    if (foreignFile && chown(file.c_str(), OTHER_USER, OTHER_GROUP) != 0) return nullptr;
    auto place = std::make_unique<WatchedNode>(file, path);
    // lchown changes the link itself, where chown would follow it to the file. The link exists
    // only once WatchedNode has been constructed.
    if (foreignLink && lchown(path.c_str(), OTHER_USER, OTHER_GROUP) != 0) return nullptr;
    return place;
}

// Pipes, folders and devices, and links to them: neither read nor written.
std::vector<HostilePlaceCase> withNodesThatAreNoFile(std::vector<HostilePlaceCase> more) {
    std::vector<HostilePlaceCase> cases = {
        {"Pipe", pipeAt},
        {"LinkToPipe", linkToPipe},
        {"Folder", makeFolder},
        {"LinkToFolder", linkToFolder},
        {"DeviceNode", deviceAt},
        {"LinkToDeviceNode", linkToDevice},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

}  // namespace

// Both devices supply bytes without end, so reading up to end of file would never finish. Other
// processes open them too, which a watch would report; PlainLink therefore checks just the link
// and the target's existence.
const std::vector<HostilePlaceCase>& hostileSettingsPlaces() {
    static const std::vector<HostilePlaceCase> cases = withNodesThatAreNoFile({
        {"LinkToDevZero", [](const fs::path& p) { return linkTo(p, "/dev/zero"); }},
        {"LinkToDevUrandom", [](const fs::path& p) { return linkTo(p, "/dev/urandom"); }},
    });
    return cases;
}

// The two ownership cases give null unless run as root. In the last case the temporary path
// outlives the call to linkTo, and PlainLink keeps its own copy of the target.
const std::vector<HostilePlaceCase>& hostilePagePlaces() {
    static const std::vector<HostilePlaceCase> cases = withNodesThatAreNoFile({
        {"LinkOfAnotherUser",
         [](const fs::path& p) { return linkToOtherFile(p, true, false); }},
        {"LinkToAnotherUsersFile",
         [](const fs::path& p) { return linkToOtherFile(p, false, true); }},
        {"LinkToNothing",
         [](const fs::path& p) { return linkTo(p, (p.parent_path() / "absent").c_str()); }},
    });
    return cases;
}

#endif

}  // namespace vambrix::testing
