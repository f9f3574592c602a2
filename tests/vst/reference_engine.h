// The engine linked straight into the test, fed the same settings file and
// the same frames as the plug-in, so the plug-in's output can be compared
// sample for sample with what the engine gives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tests/support/loaded_engine.h"
#include "tests/support/program_signal.h"

namespace vambrix::testing {

// Two channel arrays of the same length.
using StereoBlock = StereoBuffer;

// Output buffers holding `value` everywhere.
StereoBlock filledBlock(int32_t frames, float value);

// The engine linked into the test, loaded on the sandbox's settings file
// (its status page goes next to it under another name).
LoadedEngine referenceEngine(const std::filesystem::path& settingsFile);

// Blocks through it as processReplacing and process give them.
void processReplacing(LoadedEngine& engine, const StereoBlock& in, StereoBlock& out);
void process(LoadedEngine& engine, const StereoBlock& in, StereoBlock& out);

}  // namespace vambrix::testing
