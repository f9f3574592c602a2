// The pieces a look-ahead limiter shapes its gain with, each exact where
// nothing is limited: fed gains of 1 they give exactly 1.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vambrix::tools {

// The lowest of the last `length` values (fewer at the start), in
// constant time per value and without a branch on the values: the stream
// is cut into blocks of `length`; the window is the end of the block before
// (whose lowest values from each place to its end are made when it is
// full) and the start of this one (whose lowest so far is kept).
class SlidingMinimum {
public:
    explicit SlidingMinimum(int32_t length);
    double push(double value) {
        lowestSoFar_ = next_ == 0 ? value : std::min(lowestSoFar_, value);
        block_[next_] = value;
        const double lowest = std::min(lowestSoFar_, lowestFrom_[next_ + 1]);
        if (++next_ == block_.size()) startBlock();
        return lowest;
    }

private:
    // The block just filled becomes the block before.
    void startBlock();

    std::vector<double> block_;
    // The block before: at i the lowest of its values from i to its end;
    // one more place, past the end, that holds no value.
    std::vector<double> lowestFrom_;
    size_t next_ = 0;
    double lowestSoFar_ = 0.0;
};

// Follows a falling gain at once and a rising one with a time constant;
// within a hair (-120 dB) of its target it lands on it exactly.
class OnePoleRelease {
public:
    OnePoleRelease(double seconds, int sampleRate);
    double step(double target) {
        if (target <= gain_) {
            gain_ = target;
            return gain_;
        }
        const double distance = (target - gain_) * keep_;
        gain_ = distance < LANDING_DISTANCE ? target : target - distance;
        return gain_;
    }

private:
    static constexpr double LANDING_DISTANCE = 1e-6;

    double keep_;  // of the distance left, per frame
    double gain_ = 1.0;
};

// The mean of the last `length` gains, gains of 1 before the start. It
// sums what each gain lacks of 1 and counts the gains below 1, so that
// once the window holds only 1s the mean is exactly 1 again.
class MovingAverage {
public:
    explicit MovingAverage(int32_t length);
    double push(double gain) {
        const double shortfall = 1.0 - gain;
        const double leaving = shortfalls_[next_];
        belowOne_ += (shortfall != 0.0) - (leaving != 0.0);
        sum_ += shortfall - leaving;
        if (belowOne_ == 0) sum_ = 0.0;
        shortfalls_[next_] = shortfall;
        next_ = next_ + 1 == shortfalls_.size() ? 0 : next_ + 1;
        return 1.0 - sum_ * perGain_;
    }
    int32_t length() const { return static_cast<int32_t>(shortfalls_.size()); }
    // Every gain in the window is 1: the mean is exactly 1 and stays so
    // while 1s come.
    bool atOne() const { return belowOne_ == 0; }

private:
    std::vector<double> shortfalls_;
    double perGain_;  // 1 / length
    size_t next_ = 0;
    double sum_ = 0.0;
    int32_t belowOne_ = 0;
};

}  // namespace vambrix::tools
