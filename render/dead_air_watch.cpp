/*
 * Tracks how long the input has been silent up to the end of the latest block, and reports only
 * the moments when that run reaches the limit or falls back under it. The count carries over
 * between blocks, so silence may span many of them. The text functions turn such a change into a
 * log line.
 */
#include "render/dead_air_watch.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace vambrix::tools {

// The limit is rounded to whole frames; a limit of 0 turns the watch off.
DeadAirWatch::DeadAirWatch(double seconds, int rate)
    : limitFrames_(static_cast<uint64_t>(std::llround(seconds * rate))), rate_(rate) {}

DeadAirWatch::Change DeadAirWatch::add(const float* interleaved, size_t frames, int channels) {
    const size_t samples = frames * static_cast<size_t>(channels);
    size_t loud = samples;  // the last sample at or above the level
    // Scanning from the end stops at the last sound, which alone decides the count. The negated
    // comparison makes a NaN count as sound.
    for (size_t i = samples; i-- > 0;) {
        if (!(std::fabs(interleaved[i]) < DEAD_AIR_LEVEL)) {
            loud = i;
            break;
        }
    }
    framesSeen_ += frames;
    // An empty block lands here and adds nothing. Otherwise, in 480 stereo frames with the last
    // sound at sample 201 (frame 100), 379 silent frames remain.
    if (loud == samples) {
        silentFrames_ += frames;
    } else {
        // Silence counts from the frame after the last sound.
        silentFrames_ = frames - 1 - loud / static_cast<size_t>(channels);
    }
    const bool now = limitFrames_ > 0 ? silentFrames_ >= limitFrames_ : false;
    if (now == deadAir_) return Change::None;
    deadAir_ = now;
    return now ? Change::Began : Change::Ended;
}

std::string utcTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string streamTimeText(double seconds) {
    const long whole = static_cast<long>(seconds);
    char text[48];
    // 3725.5 s becomes 1:02:05.5.
    std::snprintf(text, sizeof text, "%ld:%02ld:%04.1f", whole / 3600, whole / 60 % 60,
                  seconds - static_cast<double>(whole - whole % 60));
    return text;
}

// By the time sound is back, add() has replaced the silent count, so the caller passes in the one
// from before that call.
std::string DeadAirWatch::logLine(Change change, uint64_t silentFramesBefore) const {
    const double streamSeconds = static_cast<double>(framesSeen_) / rate_;
    char text[256];
    if (change == Change::Began) {
        std::snprintf(text, sizeof text,
                      "%s: dead air: the input has been silent (below -60 dBFS) for %.1f s, "
                      "stream time %s",
                      utcTimeStamp().c_str(), silentSeconds(), streamTimeText(streamSeconds).c_str());
    } else {
        std::snprintf(text, sizeof text,
                      "%s: the input has sound again after %.1f s of silence, stream time %s",
                      utcTimeStamp().c_str(), static_cast<double>(silentFramesBefore) / rate_,
                      streamTimeText(streamSeconds).c_str());
    }
    return text;
}

}  // namespace vambrix::tools
