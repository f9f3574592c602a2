// The engine as a plug-in has it once loaded, linked straight into a test
// or a driver: the values at load, one refresh at start-up (the status page
// written, the settings file read), then the frame loop refreshing from
// the same two files on its own cadence. What a plug-in gives can be
// compared with it sample for sample.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "settings/refresh.h"

namespace vambrix::testing {

class LoadedEngine {
public:
    // `beforeStart` changes the parameters before the start-up refresh (as
    // the renderer lays a preset under the settings file). A path no file
    // can be opened at, such as "", is skipped.
    LoadedEngine(std::string settingsFile, std::string statusPage,
                 const std::function<void(EngineParams&)>& beforeStart = {});

    EngineState& state() { return *state_; }
    const SettingsPaths& paths() const { return paths_; }

    void processBlock(const float* inL, const float* inR, float* outL, float* outR,
                      int32_t frames, int32_t accumulate) {
        vambrix::processBlock(*state_, inL, inR, outL, outR, frames, accumulate,
                              SettingsRefresh{&paths_});
    }
    void processSamples16(int16_t* samples, int32_t frames) {
        vambrix::processSamples16(*state_, samples, frames, SettingsRefresh{&paths_});
    }
    // The frame loop with the test's own two ends.
    template <class FrameIO>
    void runFrames(FrameIO& io, int32_t frames) {
        vambrix::runFrames(*state_, io, frames, SettingsRefresh{&paths_});
    }

private:
    SettingsPaths paths_;
    std::unique_ptr<EngineState> state_;
};

}  // namespace vambrix::testing
