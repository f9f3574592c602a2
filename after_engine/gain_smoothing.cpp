#include "after_engine/gain_smoothing.h"

#include <cmath>

namespace vambrix::tools {
namespace {

constexpr double LANDING_DISTANCE = 1e-6;

}  // namespace

SlidingMinimum::SlidingMinimum(int32_t length)
    : length_(length), ring_(static_cast<size_t>(length)) {}

double SlidingMinimum::push(double value) {
    if (count_ > 0 && at(0).index <= index_ - length_) {  // out of the window
        first_ = first_ + 1 == ring_.size() ? 0 : first_ + 1;
        --count_;
    }
    // A candidate no lower than the new value can never be the minimum again.
    while (count_ > 0 && at(count_ - 1).value >= value) --count_;
    at(count_++) = {index_, value};
    ++index_;
    return at(0).value;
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

MovingAverage::MovingAverage(int32_t length) : shortfalls_(static_cast<size_t>(length), 0.0) {}

double MovingAverage::push(double gain) {
    const double shortfall = 1.0 - gain;
    const double leaving = shortfalls_[next_];
    belowOne_ += (shortfall != 0.0) - (leaving != 0.0);
    sum_ += shortfall - leaving;
    if (belowOne_ == 0) sum_ = 0.0;
    shortfalls_[next_] = shortfall;
    next_ = next_ + 1 == shortfalls_.size() ? 0 : next_ + 1;
    return 1.0 - sum_ / static_cast<double>(shortfalls_.size());
}

}  // namespace vambrix::tools
