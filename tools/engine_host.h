// Runs the engine as a plug-in host does: a freshly loaded engine, one
// settings refresh before the first frame, then blocks of float frames
// through processBlock, which refreshes on its own cadence.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "settings/settings_paths.h"
#include "tools/presets.h"

namespace vambrix::tools {

struct EngineSettings {
    // Read at start and on the engine's cadence; without it the preset's
    // values stay for the whole run.
    std::optional<std::string> settingsFile;
    // Applied before the first refresh (nullptr: the engine's own defaults).
    const Preset* preset = nullptr;
    // Rewritten at every refresh; without it no page is written.
    std::optional<std::string> statusPage;
};

// Each host has its own engine and refreshes it from its own files, so
// hosts may run side by side.
class EngineHost {
public:
    explicit EngineHost(const EngineSettings& settings);

    // Replacing call: outL/outR are overwritten (they may be inL/inR).
    void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames);

    const EngineState& state() const { return *state_; }

private:
    SettingsPaths paths_;
    std::unique_ptr<EngineState> state_;
};

// True when every band's output switch is 0: the engine then gives silence.
bool outputIsMuted(const EngineParams& params);

}  // namespace vambrix::tools
