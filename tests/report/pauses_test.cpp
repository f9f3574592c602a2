// The pauses of speech against the speech, found on the input and read in
// the output at the same steps.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "report/pauses.h"

namespace vambrix::report {
namespace {

// Momentary loudness every 100 ms: `speech` LUFS for 2 s, then `pause`
// for 1 s, three times over.
tools::LoudnessSeries talk(float speech, float pause) {
    tools::LoudnessSeries series{0.1, {}, {}, {}};
    for (int turn = 0; turn < 3; ++turn) {
        series.momentaryLufs.insert(series.momentaryLufs.end(), 20, speech);
        series.momentaryLufs.insert(series.momentaryLufs.end(), 10, pause);
    }
    return series;
}

// A leveller that lifted the room between the words by 15 dB: the pauses
// were 30 LU under the speech and are 15 under it now.
TEST(PausesTest, PausesLiftedAgainstTheSpeechShowInTheOutput) {
    const std::optional<PauseLevels> levels = pauseLevels(talk(-20, -50), talk(-16, -31), -20.0);
    ASSERT_TRUE(levels);
    EXPECT_DOUBLE_EQ(levels->thresholdLufs, -20.0 - PAUSE_BELOW_LU);
    EXPECT_NEAR(levels->pauseSeconds, 3.0, 1e-9);
    // The first three steps read less than 400 ms and are left out.
    EXPECT_NEAR(levels->speechSeconds, 5.7, 1e-9);
    EXPECT_NEAR(levels->inputSpeechLufs, -20.0, 1e-9);
    EXPECT_NEAR(levels->inputPauseLufs, -50.0, 1e-9);
    EXPECT_NEAR(levels->outputSpeechLufs, -16.0, 1e-9);
    EXPECT_NEAR(levels->outputPauseLufs, -31.0, 1e-9);
    EXPECT_TRUE(levels->pauseSteps[20]);
    EXPECT_FALSE(levels->pauseSteps[19]);
}

// Pauses of digital silence have no level, in and out; a steady level
// within the threshold has no pause at all.
TEST(PausesTest, SilentPausesAndNoPauses) {
    const std::optional<PauseLevels> silent =
        pauseLevels(talk(-20, -HUGE_VALF), talk(-18, -HUGE_VALF), -20.0);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->inputPauseLufs, -HUGE_VAL);
    EXPECT_EQ(silent->outputPauseLufs, -HUGE_VAL);

    const std::optional<PauseLevels> steady = pauseLevels(talk(-20, -30), talk(-16, -25), -22.0);
    ASSERT_TRUE(steady);
    EXPECT_EQ(steady->pauseSeconds, 0.0);
    EXPECT_EQ(steady->inputPauseLufs, -HUGE_VAL);
}

// Nothing to compare: no speech, or an input too quiet to measure.
TEST(PausesTest, NoneWithoutSpeech) {
    EXPECT_FALSE(pauseLevels(talk(-80, -90), talk(-80, -90), -80.0));
    EXPECT_FALSE(pauseLevels(talk(-20, -50), talk(-16, -31), -HUGE_VAL));
}

}  // namespace
}  // namespace vambrix::report
