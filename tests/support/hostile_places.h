// What can stand at the fixed path of the settings file or the status page
// in place of a regular file, for the tests that check that the refresh
// neither waits on it nor reads or writes it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace vambrix::testing {

// Ends the test program with a message when the scope it guards has not
// ended within the time given: a call that blocks for good fails its test
// instead of hanging the test run.
class Deadline {
public:
    explicit Deadline(std::string what, std::chrono::seconds limit = std::chrono::seconds(30));
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watchdog_;
};

// A stand-in put at a path; it can tell afterwards whether anything opened,
// wrote or replaced it.
class HostilePlace {
public:
    virtual ~HostilePlace() = default;
    virtual bool untouched() const = 0;
};

struct HostilePlaceCase {
    const char* name;
    // Puts the stand-in at the path; null when this system, or a user
    // other than root, cannot make it (the case is then skipped).
    std::function<std::unique_ptr<HostilePlace>(const std::filesystem::path&)> make;
};

inline void PrintTo(const HostilePlaceCase& c, std::ostream* os) { *os << c.name; }

// Pipes no one writes, folders, devices and links to them: read by none.
const std::vector<HostilePlaceCase>& hostileSettingsPlaces();

// The same, plus links of another user or to another user's file, and a
// link to nothing: written by none.
const std::vector<HostilePlaceCase>& hostilePagePlaces();

// Settings files far longer than any real one, as holes between a start
// and an end (cheap to make whatever their length).
struct OversizedCase {
    const char* name;
    std::uintmax_t bytes;
};
const std::vector<OversizedCase>& oversizedSettingsFiles();

inline void PrintTo(const OversizedCase& c, std::ostream* os) { *os << c.name; }

// The most of a settings file that is read.
inline constexpr std::size_t SETTINGS_READ_BOUND = 64 * 1024;

// Writes a settings file of `bytes` bytes: `start` at its start, `end` as
// its last bytes (past the part that is read) and zero bytes between them.
void writeOversizedSettings(const std::filesystem::path& path, std::uintmax_t bytes,
                            const std::string& start, const std::string& end);

// Whether the system lets this process change the owner of a file (root).
bool canChangeOwners();

// The path's bytes; empty when there is no file.
std::string fileBytes(const std::filesystem::path& path);

}  // namespace vambrix::testing
