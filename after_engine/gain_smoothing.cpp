/*
 * Backs the ceiling's gain smoothing with setup and the minimum's once-per-block rebuild.
 */
#include "after_engine/gain_smoothing.h"

#include <cmath>
#include <limits>

namespace vambrix::tools {

SlidingMinimum::SlidingMinimum(int32_t length)
    : block_(static_cast<size_t>(length)),
      lowestFrom_(static_cast<size_t>(length) + 1, std::numeric_limits<double>::infinity()) {}

void SlidingMinimum::startBlock() {
    // Runs backwards because each entry needs the one after it: 3, 1, 2 gives 1, 1, 2. The
    // infinity past the end is left alone.
    for (size_t i = block_.size(); i-- > 0;)
        lowestFrom_[i] = std::min(block_[i], lowestFrom_[i + 1]);
    next_ = 0;
}

OnePoleRelease::OnePoleRelease(double seconds, int sampleRate)
    : keep_(std::exp(-1.0 / (seconds * sampleRate))) {}

MovingAverage::MovingAverage(int32_t length)
    : shortfalls_(static_cast<size_t>(length), 0.0), perGain_(1.0 / length) {}

}  // namespace vambrix::tools
