// The pieces a look-ahead limiter shapes its gain with, each exact where
// nothing is limited: fed gains of 1 they give exactly 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vambrix::tools {

// The lowest of the last `length` values (fewer at the start), in
// constant time per value: the candidates are kept in rising order.
class SlidingMinimum {
public:
    explicit SlidingMinimum(int32_t length);
    double push(double value);

private:
    struct Candidate {
        int64_t index;
        double value;
    };
    int32_t length_;
    std::vector<Candidate> ring_;  // `count_` candidates from `first_`
    size_t first_ = 0;
    size_t count_ = 0;
    int64_t index_ = 0;

    Candidate& at(size_t i) {
        const size_t slot = first_ + i;
        return ring_[slot < ring_.size() ? slot : slot - ring_.size()];
    }
};

// Follows a falling gain at once and a rising one with a time constant;
// within a hair (-120 dB) of its target it lands on it exactly.
class OnePoleRelease {
public:
    OnePoleRelease(double seconds, int sampleRate);
    double step(double target);

private:
    double keep_;  // of the distance left, per frame
    double gain_ = 1.0;
};

// The mean of the last `length` gains, gains of 1 before the start. It
// sums what each gain lacks of 1 and counts the gains below 1, so that
// once the window holds only 1s the mean is exactly 1 again.
class MovingAverage {
public:
    explicit MovingAverage(int32_t length);
    double push(double gain);
    int32_t length() const { return static_cast<int32_t>(shortfalls_.size()); }
    // Every gain in the window is 1: the mean is exactly 1 and stays so
    // while 1s come.
    bool atOne() const { return belowOne_ == 0; }

private:
    std::vector<double> shortfalls_;
    size_t next_ = 0;
    double sum_ = 0.0;
    int32_t belowOne_ = 0;
};

}  // namespace vambrix::tools
