// The engine linked into the test process, with an engine state of its own,
// run over 16-bit input by a frame reader written here: what the plug-in's
// 16-bit path must reproduce sample for sample.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vambrix::testing {

// A freshly loaded engine, refreshed once from `settingsFile` as the
// module's Init does, then run over the interleaved input in one call; the
// result is each frame's output values turned into 16-bit samples.
std::vector<int16_t> referenceStereo16(const std::filesystem::path& settingsFile,
                                       const std::filesystem::path& statusPage,
                                       const std::vector<int16_t>& interleaved);

}  // namespace vambrix::testing
