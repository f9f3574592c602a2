// A freshly loaded engine for every test, refreshed from a settings file
// and a status page in a temporary folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "settings/refresh.h"
#include "tests/support/temp_folder.h"

namespace vambrix::testing {

// One frame in as doubles, the frame's output values out, through the
// engine's own frame loop (refresh pacing included).
struct ValueFrameIO {
    StereoValue in{0.0, 0.0};
    StereoValue out{0.0, 0.0};
    StereoValue read() const { return in; }
    void write(const StereoValue& v) { out = v; }
};

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;

    EngineState& engine() { return *state_; }
    EngineParams& params() { return state_->params; }
    SignalState& signal() { return state_->signal; }

    const std::string& settingsPath() const { return paths_.settingsFile; }
    const std::string& statusPagePath() const { return paths_.statusPage; }
    void writeSettings(std::string_view text) const { writeTextFile(paths_.settingsFile, text); }

    // The test's files, and the frame loop's refresh bound to them.
    SettingsPaths& paths() { return paths_; }
    SettingsRefresh refresh() const { return {&paths_}; }
    // A freshly loaded engine that has read the settings file, as at start-up.
    std::unique_ptr<EngineState> startedEngine() const;

    // Runs one frame of the whole engine and returns its output values.
    StereoValue runFrame(double left, double right);
    void runSilence(int64_t frames);

    TempFolder folder_;

private:
    SettingsPaths paths_;
    std::unique_ptr<EngineState> state_;
};

// A settings file that opens all five output switches; everything else
// stays at its default.
inline constexpr std::string_view ALL_BANDS_ON =
    "OutSwitchB1 = 1\nOutSwitchB2 = 1\nOutSwitchB3 = 1\nOutSwitchB4 = 1\nOutSwitchB5 = 1\n";

// Opens all five output switches in the parameters directly.
void openAllOutputSwitches(EngineParams& params);

}  // namespace vambrix::testing
