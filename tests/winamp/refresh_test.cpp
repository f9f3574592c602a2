// When the module refreshes the settings and the status page: at Init, at
// Config, and from the frame loop once in every 44100 + 2 processed frames;
// and Config arriving from another thread while buffers are processed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/support/dsp_test_host.h"
#include "tests/winamp/test_signals.h"

namespace vambrix::testing {
namespace {

bool allZero(const std::vector<int16_t>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; });
}

class DspRefresh : public ::testing::Test {
protected:
    DspSession dsp;

    bool statusPageWritten() const { return std::filesystem::exists(dsp.home.statusPage()); }
    void removeStatusPage() const { std::filesystem::remove(dsp.home.statusPage()); }

    // Processed frames, interleaved with buffers the module does not count.
    void playFrames(int frames) const {
        std::vector<int16_t> buffer = loudStereoSignal(frames);
        playInBuffers(dsp.host, buffer);
        std::vector<int16_t> mono(static_cast<size_t>(frames));
        dsp.host.modifySamples(mono.data(), frames, 16, 1, 44100);
        dsp.host.modifySamples(buffer.data(), frames, 16, 2, 48000);
        dsp.host.processStereo16(buffer.data(), 0);
    }
};

TEST_F(DspRefresh, InitAndConfigEachWriteTheStatusPage) {
    EXPECT_EQ(dsp.host.init(), 0);
    EXPECT_TRUE(statusPageWritten());
    removeStatusPage();
    dsp.host.config();
    EXPECT_TRUE(statusPageWritten());
}

TEST_F(DspRefresh, FrameLoopRefreshesOnceEveryIntervalOfProcessedFrames) {
    ASSERT_EQ(dsp.host.init(), 0);
    for (int refresh = 1; refresh <= 2; ++refresh) {
        removeStatusPage();
        playFrames(FRAMES_PER_REFRESH - 1);
        EXPECT_FALSE(statusPageWritten()) << "before refresh " << refresh;
        playFrames(1);
        EXPECT_TRUE(statusPageWritten()) << "at refresh " << refresh;
    }
}

TEST_F(DspRefresh, ConfigAppliesAnEditedSettingsFileAtOnce) {
    constexpr int FRAMES = 10000;
    ASSERT_EQ(dsp.host.init(), 0);
    std::vector<int16_t> silent = loudStereoSignal(FRAMES);
    playInBuffers(dsp.host, silent);
    EXPECT_TRUE(allZero(silent));

    dsp.home.writeSettings(LOUD_SETTINGS);
    dsp.host.config();
    std::vector<int16_t> sounding = loudStereoSignal(FRAMES);
    playInBuffers(dsp.host, sounding);
    EXPECT_FALSE(allZero(sounding));
}

// The player's interface thread may call Config while its playback thread
// is inside ModifySamples. With the settings file unchanged, those calls
// re-read the same values, so the output must equal a run without them;
// a ThreadSanitizer build of this test also checks that the two threads
// never touch the engine at the same time.
TEST(DspConcurrency, ConfigDuringPlaybackLeavesTheOutputUnchanged) {
    constexpr int FRAMES = FRAMES_PER_REFRESH + 20000;
    DspSession configured;
    DspSession undisturbed;
    ASSERT_EQ(configured.initWith(LOUD_SETTINGS), 0);
    ASSERT_EQ(undisturbed.initWith(LOUD_SETTINGS), 0);

    std::vector<int16_t> played = loudStereoSignal(FRAMES);
    std::vector<int16_t> expected = played;
    playInBuffers(undisturbed.host, expected);

    std::atomic<bool> playing = true;
    std::atomic<int> configCalls = 0;
    std::thread interfaceThread([&] {
        while (playing.load() || configCalls.load() == 0) {
            configured.host.config();
            configCalls.fetch_add(1);
        }
    });
    playInBuffers(configured.host, played);
    playing.store(false);
    interfaceThread.join();

    EXPECT_GT(configCalls.load(), 0);
    EXPECT_EQ(played, expected);
}

}  // namespace
}  // namespace vambrix::testing
