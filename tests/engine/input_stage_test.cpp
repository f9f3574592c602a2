// The input stage: anti-denormal noise, input drive and the wideband AGC.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>

#include "engine/engine_params.h"
#include "engine/input_stage.h"
#include "tests/engine/support/engine_fixture.h"

namespace vambrix {
namespace {

constexpr double NOISE_ENTRIES[32] = {
    -0.1227, -0.0034, -0.5721, 0.287,   -0.3599, 0.9202,  0.4533,  -0.1761,
    0.4891,  -0.4641, -0.1202, 0.8668,  0.3667,  -0.5749, 0.6785,  0.2576,
    -0.7325, -0.5857, 0.2144,  0.2598,  -0.259,  0.1503,  -0.0972, -0.9122,
    -0.9456, -0.3746, -0.9743, -0.2321, 0.3662,  -0.8143, -0.9293, 0.2248,
};

TEST(InputNoise, SilenceEntersAsTheTableEntryOfTheFrameInBothChannels) {
    const EngineParams p = defaultEngineParams();
    InputStage s;
    for (int32_t frame = 1; frame <= 64; ++frame) {
        runInputStage(s, p, 0.0, 0.0);
        const int32_t index = frame % 32;  // the first frame uses entry 1
        ASSERT_EQ(s.noiseIndex, index) << "after frame " << frame;
        ASSERT_EQ(s.inputL, 1e-10 * NOISE_ENTRIES[index]) << "frame " << frame;
        ASSERT_EQ(s.inputR, s.inputL) << "frame " << frame;
    }
}

TEST(InputNoise, IsAddedToTheSampleBeforeTheDrive) {
    const EngineParams p = defaultEngineParams();
    InputStage s;
    runInputStage(s, p, 0.25, -0.5);
    EXPECT_EQ(s.inputL, 0.25 + 1e-10 * NOISE_ENTRIES[1]);
    EXPECT_EQ(s.inputR, -0.5 + 1e-10 * NOISE_ENTRIES[1]);
    // The gain of the first frame is the one at load, 1.0.
    EXPECT_EQ(s.splitInL, s.inputL * p.in_drive * 1.0);
}

TEST(AgcOnSilence, FallsThenRisesThenHoldsAfterLoad) {
    const EngineParams p = defaultEngineParams();
    InputStage s;
    constexpr int64_t FRAMES = 12 * 44100;
    double lowest = s.agcGain;
    int64_t lowestFrame = 0;
    int64_t lastChangeFrame = 0;
    for (int64_t frame = 1; frame <= FRAMES; ++frame) {
        const double before = s.agcGain;
        runInputStage(s, p, 0.0, 0.0);
        if (s.agcGain < lowest) {
            lowest = s.agcGain;
            lowestFrame = frame;
        }
        if (s.agcGain != before) lastChangeFrame = frame;
    }
    EXPECT_NEAR(lowestFrame / 44100.0, 1.654, 0.0005);
    EXPECT_NEAR(20 * std::log10(lowest), -0.827, 0.0005);
    EXPECT_NEAR(lastChangeFrame / 44100.0, 10.102, 0.0005);
    EXPECT_NEAR(20 * std::log10(s.agcGain), 0.863, 0.0005);
}

struct OffCase {
    double releaseDbPerSecond;
    bool off;
};

void PrintTo(const OffCase& c, std::ostream* os) {
    *os << "release " << c.releaseDbPerSecond << " dB/s -> " << (c.off ? "off" : "regulates");
}

class AgcOffSwitch : public ::testing::TestWithParam<OffCase> {};

// A loud input makes a regulating AGC attack in every frame.
TEST_P(AgcOffSwitch, AReleaseOfHalfADecibelPerSecondAppliesUnitGain) {
    EngineParams p = defaultEngineParams();
    p.AGC_release = convertFileValue(ParamRule::RisingRate, GetParam().releaseDbPerSecond);
    InputStage s;
    bool everyFrameUnitGain = true;
    for (int32_t frame = 0; frame < 2000; ++frame) {
        const double x = 0.9 * std::sin(frame * 0.05);
        runInputStage(s, p, x, x);
        everyFrameUnitGain = everyFrameUnitGain && s.splitInL == s.inputL * p.in_drive * 1.0;
    }
    EXPECT_EQ(everyFrameUnitGain, GetParam().off);
    if (GetParam().off) {
        // The update still runs on the forced gain: one attack step.
        EXPECT_EQ(s.agcGain, 1.0 * p.AGC_attack);
    }
}

INSTANTIATE_TEST_SUITE_P(ReleaseRates, AgcOffSwitch,
                         ::testing::Values(OffCase{0.5, true}, OffCase{0.495, true},
                                           OffCase{0.505, true}, OffCase{0.52, false},
                                           OffCase{0.48, false}, OffCase{0.2, false}));

// Where the product of level and gain lies against the threshold and the
// gate decides which of attack and release apply in a frame.
enum class Against { Equal, JustAbove, JustBelow, Far };

struct RegulationCase {
    const char* name;
    Against threshold;  // the threshold, relative to the frame's product
    Against gate;       // the gate, relative to the frame's product
    bool attack;
    bool release;
};

void PrintTo(const RegulationCase& c, std::ostream* os) { *os << c.name; }

class AgcRegulation : public ::testing::TestWithParam<RegulationCase> {};

double placeAgainst(double product, Against where, double far) {
    switch (where) {
        case Against::Equal: return product;
        case Against::JustAbove: return std::nextafter(product, INFINITY);
        case Against::JustBelow: return std::nextafter(product, 0.0);
        case Against::Far: return far;
    }
    return far;
}

TEST_P(AgcRegulation, ComparesStrictlyWithThresholdAndGate) {
    const RegulationCase c = GetParam();
    EngineParams p = defaultEngineParams();
    InputStage s;
    for (int32_t frame = 0; frame < 3000; ++frame) runInputStage(s, p, 0.05, 0.04);

    // The level of the next frame does not depend on the threshold: find it
    // on a copy, then place threshold and gate around the product.
    InputStage probe = s;
    runInputStage(probe, p, 0.05, 0.04);
    const double gainBefore = s.agcGain;
    const double product = probe.agcLevel * gainBefore;
    p.AGC_threshold = placeAgainst(product, c.threshold, 10 * product);
    p.AGC_threshold_gate = placeAgainst(product, c.gate, product / 10);

    runInputStage(s, p, 0.05, 0.04);
    double expected = gainBefore;
    if (c.attack) expected = expected * p.AGC_attack;
    if (c.release) expected = expected * p.AGC_release;
    EXPECT_EQ(s.agcGain, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Comparisons, AgcRegulation,
    ::testing::Values(
        RegulationCase{"AtThresholdNeither", Against::Equal, Against::Far, false, false},
        RegulationCase{"BelowThresholdReleases", Against::JustAbove, Against::Far, false, true},
        // The attack takes the product just below the threshold, so the
        // release applies in the same frame.
        RegulationCase{"AboveThresholdAttacksThenReleases", Against::JustBelow, Against::Far,
                       true, true},
        RegulationCase{"AtGateFrozen", Against::Far, Against::Equal, false, false},
        RegulationCase{"JustAboveGateReleases", Against::Far, Against::JustBelow, false, true}),
    [](const ::testing::TestParamInfo<RegulationCase>& named) { return named.param.name; });

TEST(AgcCeiling, ALoweredMaximumTakesEffectAfterTheOldGainWasApplied) {
    EngineParams p = defaultEngineParams();
    InputStage s;
    for (int32_t frame = 0; frame < 100; ++frame) runInputStage(s, p, 0.001, 0.001);
    const double oldGain = s.agcGain;
    p.AGC_maxamp = oldGain / 2;

    runInputStage(s, p, 0.001, 0.001);
    EXPECT_EQ(s.splitInL, s.inputL * p.in_drive * oldGain);
    EXPECT_EQ(s.agcGain, p.AGC_maxamp);
}

TEST(AgcCeiling, HoldsTheGainAtTheMaximumOnAQuietInput) {
    EngineParams p = defaultEngineParams();
    p.AGC_release = convertFileValue(ParamRule::RisingRate, 2000.0);
    p.AGC_detect_time = 0.0;  // the level follows the input at once
    InputStage s;
    for (int32_t frame = 0; frame < 4410; ++frame) runInputStage(s, p, 0.01, 0.01);
    EXPECT_EQ(s.agcGain, p.AGC_maxamp);
}

class InputThroughTheFrame : public testing::EngineFixture {};

TEST_F(InputThroughTheFrame, TheFirstFrameAfterLoadUsesNoiseEntryOne) {
    runFrame(0.0, 0.0);
    EXPECT_EQ(signal().input.noiseIndex, 1);
    EXPECT_EQ(signal().input.inputL, 1e-10 * NOISE_ENTRIES[1]);
    EXPECT_EQ(signal().input.inputR, 1e-10 * NOISE_ENTRIES[1]);
}

}  // namespace
}  // namespace vambrix
