// Raw signal files of the Windows tests: little-endian float32 stereo
// frames, left then right, with no header.
#pragma once

#include <vector>

namespace vambrix::testing {

// Throws std::runtime_error naming the file when it cannot be read or ends
// inside a frame.
std::vector<float> readRawSignal(const char* file);

// Throws std::runtime_error naming the file when it cannot be written.
void writeRawSignal(const char* file, const std::vector<float>& samples);

}  // namespace vambrix::testing
