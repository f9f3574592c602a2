// Built with ThreadSanitizer, plug-in and host alike: one thread plays an
// effect, a second plays another effect of the same library, a third
// hammers the parameter calls and a fourth keeps constructing and closing
// effects (each runs the settings refresh). The run must be free of data
// races; the sanitizer fails the test if it finds one.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/vst/plugin_sandbox.h"

namespace vambrix::testing {
namespace {

constexpr int32_t BLOCK_FRAMES = 512;
constexpr int32_t BLOCKS_PLAYED = 100;  // more than one refresh interval
constexpr int32_t PARAMETER_COUNT = 29;
constexpr int32_t EFFECTS_CONSTRUCTED = 8;
constexpr const char* ALL_BANDS_SETTINGS =
    "OutSwitchB1 = 1\nOutSwitchB2 = 1\nOutSwitchB3 = 1\nOutSwitchB4 = 1\nOutSwitchB5 = 1\n";

void play(HostedEffect& effect, float level) {
    std::vector<float> inL(BLOCK_FRAMES, level), inR(BLOCK_FRAMES, -level);
    std::vector<float> outL(BLOCK_FRAMES), outR(BLOCK_FRAMES);
    for (int32_t block = 0; block < BLOCKS_PLAYED; ++block)
        effect.processReplacing(inL, inR, outL, outR);
}

TEST(VstThreads, PlayingSettingAndConstructingAtOnceIsRaceFree) {
    PluginSandbox sandbox;
    sandbox.writeSettings(ALL_BANDS_SETTINGS);
    PluginLibrary& library = sandbox.library();
    auto first = library.instantiate();
    auto second = library.instantiate();
    ASSERT_TRUE(first && second);

    std::atomic<bool> playing{true};
    std::thread firstAudio([&] { play(*first, 0.3f); });
    std::thread secondAudio([&] { play(*second, 0.1f); });
    std::thread knobs([&] {
        int32_t turn = 0;
        while (playing) {
            const int32_t index = turn % PARAMETER_COUNT;
            first->setParameter(index, static_cast<float>(turn % 100) / 100.0f);
            second->getParameter(index);
            first->text(vst2::effGetParamDisplay, index);
            ++turn;
        }
    });
    std::thread construction([&] {
        for (int32_t i = 0; i < EFFECTS_CONSTRUCTED; ++i) library.instantiate();  // closed at once
    });
    firstAudio.join();
    secondAudio.join();
    playing = false;
    knobs.join();
    construction.join();

    first->setParameter(6, 0.52f);
    EXPECT_NEAR(second->getParameter(6), 0.52f, 1e-5);
}

}  // namespace
}  // namespace vambrix::testing
