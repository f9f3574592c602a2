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
#include "render/presets.h"

namespace vambrix::tools {

struct EngineSettings {
    // Read once at the start, its text applied at every refresh; without
    // it the preset's values stay for the whole run.
    std::optional<std::string> settingsFile;
    // Read again at every refresh instead, as the plug-ins do: an edit
    // during the render takes effect within a second.
    bool liveSettings = false;
    // Applied before the first refresh (nullptr: the engine's own defaults).
    const Preset* preset = nullptr;
    // Rewritten at every refresh; without it no page is written.
    std::optional<std::string> statusPage;
};

// Each host has its own engine and refreshes it from its own files, so
// hosts may run side by side.
class EngineHost {
public:
    // Throws ToolError for a settings file that cannot be read.
    explicit EngineHost(const EngineSettings& settings);

    // Replacing call: outL/outR are overwritten (they may be inL/inR).
    void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames);

    const EngineState& state() const { return *state_; }
    // What can be shown of the engine now.
    EngineView view() const { return engineView(*state_); }
    // The frames processed so far.
    uint64_t framesRun() const { return framesRun_; }
    // The settings refreshes made so far, the one before the first frame
    // included.
    uint64_t refreshes() const { return refreshes_; }

private:
    // Writes the status page, then applies the settings.
    void refresh(EngineState& state) const;

    SettingsPaths paths_;
    bool liveSettings_;
    std::string settingsText_;  // as read at the start
    std::unique_ptr<EngineState> state_;
    uint64_t framesRun_ = 0;
    mutable uint64_t refreshes_ = 0;
};

// Every band's output switch at 0: the engine's output is silent.
bool allSwitchesOff(const EngineParams& params);

// The settings file's text as a refresh reads it (a regular file, its
// first 64 KiB); throws ToolError when there is none to read.
std::string readSettingsFileText(const std::string& path);

}  // namespace vambrix::tools
