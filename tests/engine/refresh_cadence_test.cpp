// The settings refresh the frame loop makes: once in every 44100 + 2 frames,
// counted from load, between two frames, whatever the block sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/engine_params.h"
#include "engine/process_block.h"
#include "settings/refresh.h"
#include "settings/settings_paths.h"
#include "tests/engine/support/engine_fixture.h"

namespace vambrix {
namespace {

constexpr int64_t REFRESH_PERIOD = 44100 + 2;

class RefreshCadence : public testing::EngineFixture {
protected:
    double fileGain(double db) const { return convertFileValue(ParamRule::Level, db); }
    int64_t framesRun_ = 0;
    // The target is an absolute frame number, so a frame already reached runs nothing. Only frames
    // run through here are counted; a direct runFrame call in the same test would shift the
    // refresh against framesRun_.
    void runUpTo(int64_t frame) {
        for (; framesRun_ < frame; ++framesRun_) runFrame(0.0, 0.0);
    }
};

TEST_F(RefreshCadence, RefreshesInFramesThatAreMultiplesOf44102) {
    const double atLoad = params().FinalGain;
    writeSettings("FinalGain = 6");
    runUpTo(REFRESH_PERIOD - 1);
    EXPECT_EQ(params().FinalGain, atLoad);
    // The first refresh is what creates the page, so its absence shows that none has happened yet.
    EXPECT_FALSE(testing::fileExists(statusPagePath()));
    runUpTo(REFRESH_PERIOD);
    EXPECT_EQ(params().FinalGain, fileGain(6));
    EXPECT_TRUE(testing::fileExists(statusPagePath()));

    writeSettings("FinalGain = 3");
    runUpTo(2 * REFRESH_PERIOD - 1);
    EXPECT_EQ(params().FinalGain, fileGain(6));
    runUpTo(2 * REFRESH_PERIOD);
    EXPECT_EQ(params().FinalGain, fileGain(3));
    EXPECT_EQ(engine().refreshCounter, 0);
}

TEST_F(RefreshCadence, TheRefreshingFrameAlreadyRunsOnTheNewValues) {
    // A release rate of 0.5 dB/s turns the AGC off: that very frame applies
    // a gain of exactly 1.
    writeSettings("AGC_release = 0.5");
    runUpTo(REFRESH_PERIOD - 1);
    const InputStage& in = signal().input;
    // Guards against an empty pass: were inputL 0, both sides would be 0 and the check after the
    // refresh would hold whatever the gain. The reference `in` shows the new values once the next
    // frame has run.
    ASSERT_NE(in.splitInL, in.inputL * params().in_drive * 1.0) << "the AGC regulates";
    runUpTo(REFRESH_PERIOD);
    EXPECT_EQ(in.splitInL, in.inputL * params().in_drive * 1.0);
}

TEST_F(RefreshCadence, CountsFramesAcrossBlocksOfAnySize) {
    writeSettings("FinalGain = 6");
    const std::vector<float> silence(50000, 0.0f);
    std::vector<float> outL(50000), outR(50000);
    const auto block = [&](int32_t frames) {
        processBlock(engine(), silence.data(), silence.data(), outL.data(), outR.data(), frames, 0,
                     refresh());
    };
    // Blocks ending just before and just at the refresh frames.
    const int32_t sizes[] = {1, 4096, 37, 38000, 1967};  // 44101 frames
    for (int32_t n : sizes) block(n);
    EXPECT_NE(params().FinalGain, fileGain(6));
    block(1);  // frame 44102
    EXPECT_EQ(params().FinalGain, fileGain(6));

    writeSettings("FinalGain = 3");
    const int32_t more[] = {511, 22050, 21540};  // up to frame 88203
    for (int32_t n : more) block(n);
    EXPECT_EQ(params().FinalGain, fileGain(6));
    // The refresh falls in the first of these two frames, 88204 = 2 * 44102; the second one leaves
    // the counter at 1.
    block(2);  // frames 88204 and 88205
    EXPECT_EQ(params().FinalGain, fileGain(3));
    EXPECT_EQ(engine().refreshCounter, 1);
}

TEST_F(RefreshCadence, ARefreshOutsideTheFrameLoopLeavesTheCountAlone) {
    runUpTo(1000);
    const int32_t counted = engine().refreshCounter;
    writeSettings("FinalGain = 6");
    // Called directly, the refresh reads the file at once. Were it to clear the 1000 frames
    // counted so far, the next paced refresh would come 1000 frames late.
    refreshSettings(engine(), paths());
    EXPECT_EQ(engine().refreshCounter, counted);
    EXPECT_EQ(params().FinalGain, fileGain(6));
}

TEST_F(RefreshCadence, AMissingFileLeavesTheParametersUntilItIsBack) {
    writeSettings("FinalGain = 6");
    runUpTo(REFRESH_PERIOD);
    ASSERT_EQ(params().FinalGain, fileGain(6));
    std::remove(settingsPath().c_str());
    // This refresh finds no file and must keep the 6 dB value rather than go back to the default;
    // the one at 3 * 44102 picks up the new file.
    runUpTo(2 * REFRESH_PERIOD);
    EXPECT_EQ(params().FinalGain, fileGain(6));
    writeSettings("FinalGain = 3");
    runUpTo(3 * REFRESH_PERIOD);
    EXPECT_EQ(params().FinalGain, fileGain(3));
}

TEST_F(RefreshCadence, AStatusPageThatCannotBeWrittenDoesNotStopTheRead) {
    // Opening a file for writing does not create its parent folder, so the page cannot be written
    // here.
    const std::string nowhere = folder_.file("no-such-folder/Vambrix.html");
    paths().statusPage = nowhere;
    writeSettings("FinalGain = 6");
    refreshSettings(engine(), paths());
    EXPECT_EQ(params().FinalGain, fileGain(6));
    EXPECT_FALSE(testing::fileExists(nowhere));
}

TEST_F(RefreshCadence, TheStatusPageShowsTheGainsBeforeTheFileTakesEffect) {
    runUpTo(REFRESH_PERIOD - 1);
    signal().input.agcGain = 2.0;  // as the next frame's refresh finds it
    writeSettings("AGC_release = 0.5");  // would force the gain to 1 in that frame
    runUpTo(REFRESH_PERIOD);
    const auto page = testing::readTextFile(statusPagePath());
    ASSERT_TRUE(page.has_value());
    // A gain of 2 is 20 * log10(2) = 6.02 dB, shown as 6.0. Had the page been written after the
    // new rate took effect, the gain of 1 would show as 0 dB.
    EXPECT_NE(page->find("AGC: 6.0 dB<br>"), std::string::npos) << *page;
}

}  // namespace
}  // namespace vambrix
