// The renderer's host of the engine: the settings file it is given is the
// one the engine re-reads on its own cadence while audio runs.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/frame.h"
#include "renderer_fixture.h"
#include "settings/settings_paths.h"
#include "tools/engine_host.h"

namespace vambrix::tools::test {
namespace {

// Counting from 1, the frame loop refreshes in frame 44102.
constexpr int32_t FRAMES_TO_FIRST_REFRESH = REFRESH_INTERVAL + 2;
constexpr int32_t FRAMES_BEFORE_EDIT = 1000;

void runSilence(EngineHost& host, int32_t frames) {
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    host.process(left.data(), right.data(), left.data(), right.data(), frames);
}

double levelOf(double decibelValue) { return std::pow(10.0, decibelValue / 20.0); }

TEST_F(RendererTest, EditedSettingsFileIsReadAgainAtTheEnginesRefresh) {
    const std::string settings = path("live.in");
    writeText(settings, "FinalGain = -9\n");
    EngineSettings chosen;
    chosen.settingsFile = settings;
    chosen.preset = findPreset(DEFAULT_PRESET_NAME);
    EngineHost host(chosen);
    EXPECT_EQ(host.state().params.FinalGain, levelOf(-9));
    EXPECT_EQ(host.state().params.OutSwitchB1, 1.0) << "the preset lies under the file";

    runSilence(host, FRAMES_BEFORE_EDIT);
    writeText(settings, "FinalGain = 3\n");
    runSilence(host, FRAMES_TO_FIRST_REFRESH - FRAMES_BEFORE_EDIT - 1);
    EXPECT_EQ(host.state().params.FinalGain, levelOf(-9)) << "read again too early";
    runSilence(host, 1);
    EXPECT_EQ(host.state().params.FinalGain, levelOf(3));
}

}  // namespace
}  // namespace vambrix::tools::test
