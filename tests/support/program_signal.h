// Deterministic, program-like stereo test material: noise bursts, tones,
// clicks and silence at changing levels.
#pragma once

#include <cstdint>
#include <vector>

namespace vambrix::testing {

struct StereoBuffer {
    std::vector<float> left;
    std::vector<float> right;
    int32_t frames() const { return static_cast<int32_t>(left.size()); }
};

// The same seed gives the same samples on every machine.
StereoBuffer programSignal(int32_t frames, uint32_t seed);

// A small deterministic generator (xorshift32) for the tests' own choices.
class TestRandom {
public:
    explicit TestRandom(uint32_t seed) : state_(seed == 0 ? 1u : seed) {}
    uint32_t next();
    // Uniform in [0, 1).
    double unit();
    // Uniform integer in [lo, hi].
    int32_t between(int32_t lo, int32_t hi);

private:
    uint32_t state_;
};

}  // namespace vambrix::testing
