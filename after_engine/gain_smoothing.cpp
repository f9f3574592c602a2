#include "after_engine/gain_smoothing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vambrix::tools {
namespace {

constexpr double LANDING_DISTANCE = 1e-6;

}  // namespace

SlidingMinimum::SlidingMinimum(int32_t length)
    : block_(static_cast<size_t>(length)),
      lowestFrom_(static_cast<size_t>(length) + 1, std::numeric_limits<double>::infinity()) {}

double SlidingMinimum::push(double value) {
    lowestSoFar_ = next_ == 0 ? value : std::min(lowestSoFar_, value);
    block_[next_] = value;
    const double lowest = std::min(lowestSoFar_, lowestFrom_[next_ + 1]);
    if (++next_ == block_.size()) {
        for (size_t i = block_.size(); i-- > 0;) lowestFrom_[i] = std::min(block_[i], lowestFrom_[i + 1]);
        next_ = 0;
    }
    return lowest;
}

OnePoleRelease::OnePoleRelease(double seconds, int sampleRate)
    : keep_(std::exp(-1.0 / (seconds * sampleRate))) {}

double OnePoleRelease::step(double target) {
    if (target <= gain_) {
        gain_ = target;
        return gain_;
    }
    const double distance = (target - gain_) * keep_;
    gain_ = distance < LANDING_DISTANCE ? target : target - distance;
    return gain_;
}

MovingAverage::MovingAverage(int32_t length)
    : shortfalls_(static_cast<size_t>(length), 0.0), perGain_(1.0 / length) {}

double MovingAverage::push(double gain) {
    const double shortfall = 1.0 - gain;
    const double leaving = shortfalls_[next_];
    belowOne_ += (shortfall != 0.0) - (leaving != 0.0);
    sum_ += shortfall - leaving;
    if (belowOne_ == 0) sum_ = 0.0;
    shortfalls_[next_] = shortfall;
    next_ = next_ + 1 == shortfalls_.size() ? 0 : next_ + 1;
    return 1.0 - sum_ * perGain_;
}

}  // namespace vambrix::tools
