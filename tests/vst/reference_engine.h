// The engine linked straight into the test, fed the same settings file and
// the same frames as the plug-in, so the plug-in's output can be compared
// sample for sample with what the engine gives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/engine_state.h"
#include "settings/settings_paths.h"

namespace vambrix::testhost {

struct StereoBlock {
    std::vector<float> left, right;
};

// Music-like material: two tones per channel, a slow level swell and a
// little noise, loud enough to drive the compressors and limiters.
StereoBlock testSignal(int32_t frames, uint32_t seed);

// Output buffers holding `value` everywhere.
StereoBlock filledBlock(int32_t frames, float value);

class ReferenceEngine {
public:
    // A freshly loaded engine that has run its first refresh on settingsFile
    // (its status page goes next to it under another name).
    explicit ReferenceEngine(const std::filesystem::path& settingsFile);
    ~ReferenceEngine();

    EngineState& state() { return *state_; }

    void processReplacing(const StereoBlock& in, StereoBlock& out);
    void process(const StereoBlock& in, StereoBlock& out);

private:
    SettingsPaths paths_;
    std::unique_ptr<EngineState> state_;
};

}  // namespace vambrix::testhost
