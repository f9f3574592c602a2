// The 29 host parameters, through the plug-in's parameter calls and the
// dispatcher, and their effect on the engine's output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/engine_params.h"
#include "knobs/knob_table.h"
#include "tests/vst/plugin_sandbox.h"
#include "tests/vst/reference_engine.h"

namespace vambrix::testing {
namespace {

// A settings file that holds none of the keys the knobs below write.
constexpr const char* KNOB_FREE_SETTINGS = "AGC_threshold = -5\n";
constexpr int32_t OUTPUT_SWITCH = 28;
// Below 0.1, where B1 begins, the switch stands at All.
constexpr float ALL_BANDS = 0.05f;
// Shorter than the 44100 frames between settings refreshes, so one run on a new effect ends before
// the first refresh.
constexpr int32_t FRAMES = 20000;

// Gives each test a plug-in loaded from its own sandbox, with a settings file that leaves the
// knobs at their defaults.
class HostParameters : public ::testing::Test {
protected:
    void SetUp() override {
        // The file has to be there before the effect is made, because loading reads it.
        sandbox.writeSettings(KNOB_FREE_SETTINGS);
        effect = sandbox.library().instantiate();
        ASSERT_NE(effect, nullptr);
    }

    std::string display(int32_t index) { return effect->text(vst2::effGetParamDisplay, index); }

    PluginSandbox sandbox;
    // Declared after the sandbox, so it is destroyed first, while the library it came from is
    // still loaded.
    std::unique_ptr<HostedEffect> effect;
};

// Sets each knob and checks both ways back: the 0 to 1 value and the text. The thresholds run from
// -5 dB at 0 to -30 dB at 1, so 0.52 gives -5 - 25 * 0.52 = -18. The numeric texts are eight
// characters long, sign and point included, and are compared exactly.
TEST_F(HostParameters, ReadBackAndDisplayWhatTheHostSet) {
    struct Case {
        int32_t index;
        float v;
        float readBack;
        const char* shown;
    } cases[] = {
        {6, 0.52f, 0.52f, "-18.0000"},   // -18 dB, through single precision
        {0, 1.0f, 1.0f, "off"},          // 0.5 dB/s switches the AGC off
        {0, 0.25f, 0.25f, "0.200000"},   // 0.2 dB/s
        {1, 0.0f, 0.0f, "0.000000"},     // x1 is 0 dB
        {1, 1.0f, 1.0f, "20.00000"},
        {2, 0.75f, 0.75f, "150.0000"},   // percent
        {11, 1.0f, 1.0f, "-50.0000"},
        {12, 0.0f, 0.0f, "0.200000"},
        {14, 1.0f, 1.0f, "60.00000"},
        {15, 0.0f, 0.0f, "0.000000"},
        {20, 1.0f, 1.0f, "5.000000"},
        {25, 1.0f, 1.0f, "20.00000"},
        {26, 0.5f, 0.5f, "50.00000"},
        {27, 0.5f, 0.5f, "off"},
        {27, 0.51f, 0.51f, "on"},
        {28, 0.35f, 0.35f, "B3"},
        {28, 0.6f, 0.6f, "Send"},
        {28, 0.05f, 0.05f, "All"},
        {28, 0.1f, 0.1f, "B1"},          // 0.1f is above the double 0.1
        {28, 0.59f, 0.59f, "B5"},
        {28, 0.19f, 0.19f, "B1"},
        {28, 0.2f, 0.2f, "B2"},          // each float is at or above its double bound
        {28, 0.3f, 0.3f, "B3"},
        {28, 0.4f, 0.4f, "B4"},
        {28, 0.5f, 0.5f, "B5"},
        {3, 0.5f, 0.5f, "100.0000"},
        {5, 0.0f, 0.0f, "0.000000"},
        {8, 0.0f, 0.0f, "-5.00000"},
        {10, 1.0f, 1.0f, "-30.0000"},
        {13, 1.0f, 1.0f, "4.000000"},
        {18, 1.0f, 1.0f, "-40.0000"},
        {23, 0.0f, 0.0f, "-5.00000"},
    };
    // All cases share one effect, so a knob with several rows also shows that a new value replaces
    // the last. The value read back gets a small tolerance because it is worked out from what the
    // engine holds.
    for (const Case& c : cases) {
        effect->setParameter(c.index, c.v);
        EXPECT_NEAR(effect->getParameter(c.index), c.readBack, 1e-5) << "index " << c.index;
        EXPECT_EQ(display(c.index), c.shown) << "index " << c.index << " v " << c.v;
    }
}

TEST_F(HostParameters, ReadBackTheSameAfterAudioHasRun) {
    effect->setParameter(6, 0.52f);
    effect->setParameter(12, 0.0f);
    StereoBlock in = programSignal(512, 9), out = filledBlock(512, 0.0f);
    // Running audio must not disturb what the host has set.
    effect->processReplacing(in.left, in.right, out.left, out.right);
    EXPECT_NEAR(effect->getParameter(6), 0.52f, 1e-5);
    EXPECT_EQ(display(6), "-18.0000");
    EXPECT_NEAR(effect->getParameter(12), 0.0f, 1e-5);
    // The release knob runs from 0.2 s to 4 s, so 1 s reads (1 - 0.2) / (4 - 0.2) = 0.2105263.
    // Knob 12 was moved to 0.2 s, and this neighbour must not follow it.
    EXPECT_NEAR(effect->getParameter(13), 0.2105263, 1e-5);  // band 4 left at 1 s
}

TEST_F(HostParameters, AtLoadTheOutputSwitchReadsAll) {
    EXPECT_EQ(effect->getParameter(OUTPUT_SWITCH), 0.0f);
    EXPECT_EQ(display(OUTPUT_SWITCH), "All");
    // and the switches are still 0: silence
    StereoBlock in = programSignal(FRAMES, 6), out = filledBlock(FRAMES, 1.0f);
    // The buffers start at 1, so a call that wrote nothing would not pass for silence.
    effect->processReplacing(in.left, in.right, out.left, out.right);
    EXPECT_EQ(out.left, std::vector<float>(FRAMES, 0.0f));
}

// None of these knobs has a key in the settings file, so the values are the engine's own. The
// drive knob is linear in the factor, from x1 to x10: 15 dB is a factor of 5.6234, and (5.6234 -
// 1) / 9 = 0.51371.
TEST_F(HostParameters, AtLoadTheKnobsShowTheDefaults) {
    struct Case {
        int32_t index;
        float readBack;
        const char* shown;
    } cases[] = {
        {0, 0.25f, "0.200000"},           // 0.2 dB/s
        {1, 0.5137126f, "15.00000"},
        {6, 0.52f, "-18.0000"},
        {12, 0.2105263f, "1.000000"},
        {26, 0.0f, "0.000000"},
        {27, 0.0f, "off"},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(effect->getParameter(c.index), c.readBack, 1e-5) << "index " << c.index;
        EXPECT_EQ(display(c.index), c.shown) << "index " << c.index;
    }
}

TEST_F(HostParameters, NamesAndLabels) {
    struct Case {
        int32_t index;
        const char* name;
        const char* label;
    } cases[] = {
        {0, "AGC release", "dB/s"},  {1, "Compressor drive", "dB"}, {2, "Slide B2", "%"},
        {3, "Slide B3", "%"},        {4, "Slide B4", "%"},          {5, "Slide B5", "%"},
        {6, "Threshold 1", "dB"},    {7, "Threshold 2", "dB"},      {8, "Threshold 3", "dB"},
        {9, "Threshold 4", "dB"},    {10, "Threshold 5", "dB"},     {11, "Gate thres", "dB"},
        {12, "Release 1-3", "s"},    {13, "Release 4-5", "s"},      {14, "Release gate", "s"},
        {15, "Limiter 1 th", "dB"},  {16, "Limiter 2 th", "dB"},    {17, "Limiter 3 th", "dB"},
        {18, "Limiter 4 th", "dB"},  {19, "Limiter 5 th", "dB"},    {20, "Gain 1", "dB"},
        {21, "Gain 2", "dB"},        {22, "Gain 3", "dB"},          {23, "Gain 4", "dB"},
        {24, "Gain 5", "dB"},        {25, "Final gain", "dB"},      {26, "Pre-emphasis", "us"},
        {27, "15kHz LP", ""},        {28, "Output Switch", ""},
    };
    // The rows cover every index from 0 to 28. The two on/off and selector knobs at the end have
    // an empty label, which must come back as an empty text.
    for (const Case& c : cases) {
        EXPECT_EQ(effect->text(vst2::effGetParamName, c.index), c.name);
        EXPECT_EQ(effect->text(vst2::effGetParamLabel, c.index), c.label);
    }
}

TEST_F(HostParameters, OutsideTheTableNothingChangesAndReadsZero) {
    // One past the last knob, one below the first, and one far outside.
    for (int32_t index : {29, -1, 1000}) {
        for (int32_t opcode : {vst2::effGetParamName, vst2::effGetParamLabel, vst2::effGetParamDisplay}) {
            // The marker text shows that the dispatcher writes nothing at all into the host's
            // buffer, not even a terminator.
            char text[32] = "untouched";
            effect->dispatch(opcode, index, 0, text);
            EXPECT_STREQ(text, "untouched") << "opcode " << opcode << " index " << index;
        }
        effect->setParameter(index, 0.7f);
        // A stored 0.7 would show here; 0 means the value was dropped.
        EXPECT_EQ(effect->getParameter(index), 0.0f);
    }
}

// The host's knob values must reach the very fields the engine reads: the
// plug-in's output equals an engine whose fields the knob table wrote
// directly, for a knob of every kind.
TEST_F(HostParameters, KnobValuesReachTheEngine) {
    struct Case {
        int32_t index;
        float v;
    } cases[] = {
        {28, 0.35f}, {28, 0.15f}, {28, 0.7f}, {0, 1.0f},  {1, 0.3f},  {3, 0.1f},  {6, 0.52f},
        {12, 0.0f},  {14, 0.5f},  {17, 0.5f}, {24, 0.0f}, {25, 0.1f}, {26, 0.5f}, {27, 0.51f},
    };
    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index) + " v " + std::to_string(c.v));
        // A sandbox for each case keeps knob settings and filter history of earlier cases out of
        // the comparison. The fixture's own effect plays no part here.
        PluginSandbox fresh;
        fresh.writeSettings(KNOB_FREE_SETTINGS);
        auto knobbed = fresh.library().instantiate();
        LoadedEngine reference = referenceEngine(fresh.settingsFile());
        // With the band switches at their default of 0 the output would be silent, whatever the
        // knob does. The cases for the output switch itself choose their own bands.
        if (c.index != OUTPUT_SWITCH) {
            knobbed->setParameter(OUTPUT_SWITCH, ALL_BANDS);
            // The reference skips the plug-in's parameter calls and writes the engine state
            // through the knob table.
            knobs::writeHostParameter(reference.state(), OUTPUT_SWITCH, ALL_BANDS);
        }
        knobbed->setParameter(c.index, c.v);
        knobs::writeHostParameter(reference.state(), c.index, c.v);

        // The seed changes with each case, from 10 upwards, and both engines get the same signal.
        const StereoBlock in = programSignal(FRAMES, static_cast<uint32_t>(10 + caseNumber++));
        StereoBlock played = filledBlock(FRAMES, 0.0f), expected = filledBlock(FRAMES, 0.0f);
        knobbed->processReplacing(in.left, in.right, played.left, played.right);
        processReplacing(reference, in, expected);
        // Both sides do the same arithmetic on the same input, so the samples must be equal with
        // no tolerance.
        EXPECT_EQ(played.left, expected.left);
        EXPECT_EQ(played.right, expected.right);
        EXPECT_NE(played.left, filledBlock(FRAMES, 0.0f).left) << "silence proves nothing";
    }
}

// The settings file stays in charge: a refresh (after 44100 frames) writes
// again every key it holds; a knob whose key is absent keeps its value.
TEST(HostParametersAndSettings, TheFileOverridesKnobsAtTheNextRefresh) {
    PluginSandbox sandbox;
    sandbox.writeSettings("b1_threshold = -3\n");
    auto effect = sandbox.library().instantiate();
    // On the scale from -5 to -30 dB, -3 dB reads (-5 + 3) / 25 = -0.08. A value from the file is
    // not clamped to the knob's range.
    EXPECT_NEAR(effect->getParameter(6), -0.08f, 1e-5);  // outside the knob's range
    effect->setParameter(6, 0.52f);
    // Knob 7 has no key in this file and serves as the control: it must still read 0.2 at the end.
    effect->setParameter(7, 0.2f);
    EXPECT_NEAR(effect->getParameter(6), 0.52f, 1e-5);

    StereoBlock in = programSignal(1000, 7), out = filledBlock(1000, 0.0f);
    effect->processReplacing(in.left, in.right, out.left, out.right);
    EXPECT_NEAR(effect->getParameter(6), 0.52f, 1e-5);  // no refresh yet

    // With the 1000 frames before, this makes 45100, past the refresh at 44100.
    StereoBlock longIn = programSignal(44100, 8), longOut = filledBlock(44100, 0.0f);
    effect->processReplacing(longIn.left, longIn.right, longOut.left, longOut.right);
    EXPECT_NEAR(effect->getParameter(6), -0.08f, 1e-5);
    EXPECT_NEAR(effect->getParameter(7), 0.2f, 1e-5);
}

}  // namespace
}  // namespace vambrix::testing
