// A few seconds of program-like stereo made from code: kick, bass, chords
// and hi-hat, a quiet passage then a loud one, so that the AGC, the band
// compressors and the limiters all have work to do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vambrix::tools {

inline constexpr double DEMO_SECONDS = 12.0;

// Interleaved stereo float frames at `rate`.
std::vector<float> demoSignal(int64_t frames, int rate);

// Writes the demo signal in the format the name's extension names (16-bit
// samples where the format has a bit depth), at `rate` unless its encoder
// takes another.
void writeDemoSignal(const std::string& path, int rate);

}  // namespace vambrix::tools
