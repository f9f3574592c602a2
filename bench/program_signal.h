// A deterministic program-like stereo signal for benchmarks: music-like
// tones with a moving level, noise bursts and short pauses.
#pragma once

#include <cstdint>
#include <vector>

namespace vambrix::bench {

struct StereoBuffer {
    std::vector<float> left;
    std::vector<float> right;
};

StereoBuffer programSignal(int32_t frames, uint32_t seed);

}  // namespace vambrix::bench
