// Dead air on a stream's input: silence that lasts longer than a set time
// of stream time (not wall time, so that a stream fed faster or slower
// than real time counts the same audio the same way).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vambrix::tools {

// A block whose every sample lies below this (-60 dBFS) is silent.
inline constexpr float DEAD_AIR_LEVEL = 0.001f;
inline constexpr double DEFAULT_DEAD_AIR_SECONDS = 10.0;

class DeadAirWatch {
public:
    DeadAirWatch(double seconds, int rate);

    enum class Change { None, Began, Ended };

    // One block of interleaved input; says when dead air begins (the
    // silence has just lasted the set time) or ends (sound after it).
    Change add(const float* interleaved, size_t frames, int channels);

    uint64_t silentFrames() const { return silentFrames_; }
    uint64_t framesSeen() const { return framesSeen_; }
    bool deadAir() const { return deadAir_; }
    double silentSeconds() const { return static_cast<double>(silentFrames_) / rate_; }

    // The line standard error gets for a change, with the wall clock's
    // time stamp (UTC) and the stream time.
    std::string logLine(Change change, uint64_t silentFramesBefore) const;

private:
    uint64_t limitFrames_;
    double rate_;
    uint64_t silentFrames_ = 0;
    uint64_t framesSeen_ = 0;
    bool deadAir_ = false;
};

// "2027-01-03T15:40:12Z".
std::string utcTimeStamp();

// Stream time as H:MM:SS.s.
std::string streamTimeText(double seconds);

}  // namespace vambrix::tools
