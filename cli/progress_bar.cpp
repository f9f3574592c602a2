/*
 * Redraws one standard-error line in place: each drawing starts with a carriage return and ends
 * without a newline, so the next overwrites it. update() takes the running total of frames, not an
 * increment, and averages speed since construction. Once it has drawn, finish() has a line to
 * clear.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace vambrix::tools {
namespace {

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
constexpr int BAR_WIDTH = 30;
constexpr int SECONDS_PER_MINUTE = 60;
constexpr double PERCENT = 100.0;

}  // namespace

ProgressBar::ProgressBar(std::string label, int64_t totalFrames, int sampleRate, bool enabled)
    : label_(std::move(label)),
      totalFrames_(std::max<int64_t>(totalFrames, 0)),
      sampleRate_(sampleRate),
      enabled_(enabled),
      start_(Clock::now()),
      lastDrawn_(start_) {}

bool ProgressBar::terminalAttached() { return isatty(STDERR_FILENO) == 1; }

void ProgressBar::update(int64_t framesDone) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    // lastDrawn_ starts at construction time, so without drawn_ an update in the first 100 ms
    // would be dropped.
    if (drawn_ && now - lastDrawn_ < REDRAW_INTERVAL) return;
    lastDrawn_ = now;
    drawn_ = true;

    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double audioSeconds = static_cast<double>(framesDone) / sampleRate_;
    const double speed = elapsed > 0.0 ? audioSeconds / elapsed : 0.0;
    // Negative totals were raised to 0 by the constructor, so they land here too; this also keeps
    // the division below from a zero total.
    if (totalFrames_ == 0) {
        std::fprintf(stderr, "\r%s  %.1f s  %.1fx real time ", label_.c_str(), audioSeconds, speed);
        std::fflush(stderr);
        return;
    }
    const double fraction = std::clamp(static_cast<double>(framesDone) / totalFrames_, 0.0, 1.0);
    const double secondsLeft =
        speed > 0.0 ? static_cast<double>(totalFrames_ - framesDone) / sampleRate_ / speed : 0.0;
    const int filled = static_cast<int>(fraction * BAR_WIDTH);
    // Rounded before the split into minutes, so 89.6 s becomes 90 and shows as 1:30.
    const auto wholeSecondsLeft = static_cast<int>(secondsLeft + 0.5);

    std::string bar(static_cast<size_t>(filled), '=');
    bar.resize(BAR_WIDTH, ' ');
    std::fprintf(stderr, "\r%s [%s] %3.0f%%  %.1fx real time  %d:%02d left ", label_.c_str(),
                 bar.c_str(), fraction * PERCENT, speed, wholeSecondsLeft / SECONDS_PER_MINUTE,
                 wholeSecondsLeft % SECONDS_PER_MINUTE);
    std::fflush(stderr);
}

void ProgressBar::finish() {
    if (!enabled_ || !drawn_) return;
    // Erases from the line's start and leaves the cursor there for whatever prints next.
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

}  // namespace vambrix::tools
