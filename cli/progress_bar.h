// A one-line progress bar on standard error: percent, speed in times real
// time, time left. Drawn only when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vambrix::tools {

class ProgressBar {
public:
    // `totalFrames` at `sampleRate` is the audio the bar runs over (0 when
    // unknown: then it shows the audio done and the speed); a disabled bar
    // draws nothing.
    ProgressBar(std::string label, int64_t totalFrames, int sampleRate, bool enabled);

    void update(int64_t framesDone);

    // Clears the line.
    void finish();

    // True when standard error is a terminal.
    static bool terminalAttached();

private:
    using Clock = std::chrono::steady_clock;

    std::string label_;
    int64_t totalFrames_;
    int sampleRate_;
    bool enabled_;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
    bool drawn_ = false;  // the first update draws at once, later ones every so often
};

}  // namespace vambrix::tools
