// The renderer's host of the engine: the settings file it is given is the
// one the engine re-reads on its own cadence while audio runs.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/frame.h"
#include "renderer_fixture.h"
#include "settings/settings_paths.h"
#include "render/engine_host.h"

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

// A render applies the settings as they were at its start, whatever
// becomes of the file; with live settings the engine reads the file again
// at its refresh, as in a plug-in.
struct EditCase {
    const char* name;
    bool live;
    double gainAfterRefresh;  // dB
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

const EditCase EDIT_CASES[] = {
    {"ReadOnce", false, -9.0},
    {"Live", true, 3.0},
};

class EditedSettingsTest : public RendererTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditedSettingsTest, EditTakesEffectAtTheRefreshOnlyWhenLive) {
    const EditCase& c = GetParam();
    const std::string settings = path("edited.in");
    writeText(settings, "FinalGain = -9\n");
    EngineSettings chosen;
    chosen.settingsFile = settings;
    chosen.liveSettings = c.live;
    chosen.preset = findPreset(DEFAULT_PRESET_NAME);
    EngineHost host(chosen);
    EXPECT_EQ(host.state().params.FinalGain, levelOf(-9));
    EXPECT_EQ(host.state().params.OutSwitchB1, 1.0) << "the preset lies under the file";

    runSilence(host, FRAMES_BEFORE_EDIT);
    writeText(settings, "FinalGain = 3\n");
    runSilence(host, FRAMES_TO_FIRST_REFRESH - FRAMES_BEFORE_EDIT - 1);
    EXPECT_EQ(host.state().params.FinalGain, levelOf(-9)) << "read again too early";
    runSilence(host, 1);
    EXPECT_EQ(host.state().params.FinalGain, levelOf(c.gainAfterRefresh));
    // A file that has gone changes nothing either.
    std::filesystem::remove(settings);
    runSilence(host, FRAMES_TO_FIRST_REFRESH);
    EXPECT_EQ(host.state().params.FinalGain, levelOf(c.gainAfterRefresh));
}

INSTANTIATE_TEST_SUITE_P(EngineHost, EditedSettingsTest, ::testing::ValuesIn(EDIT_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vambrix::tools::test
