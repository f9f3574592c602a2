// The band compressors: detectors, coupling, level holds, the attack, hold,
// release and gate phases, and the gains they give.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>

#include "engine/band_compressors.h"
#include "engine/lookahead_lines.h"
#include "engine/engine_params.h"
#include "tests/engine/support/engine_fixture.h"
#include "tests/support/program_signal.h"

namespace vambrix {
namespace {

using Levels = std::array<double, BANDS>;

// Drives the compressors alone. With every detect time at 0 a band's level
// is the magnitude of its detector input: band 1 its sample, bands 2 to 5
// their left sample (the right one is 0).
class CompressorTest : public ::testing::Test {
protected:
    CompressorTest() {
        p_.b1_detect_time = p_.b2_detect_time = p_.b3_detect_time = 0.0;
        p_.b4_detect_time = p_.b5_detect_time = 0.0;
    }

    // Bands 1 and 2 are read from band_, bands 3 to 5 from the look-ahead lines, so each level has
    // to be put where its band's detector looks.
    void runFrame(const Levels& levels) {
        band_[BAND1] = levels[0];
        band_[BAND2L] = levels[1];
        band_[BAND2R] = 0.0;
        LookaheadLines& lines = *lines_;
        for (int32_t band = 2; band < BANDS; ++band) {
            const int32_t left = BAND3L + 2 * (band - 2);
            // Written at the tap itself, the level counts in this very frame instead of after the
            // look-ahead delay. Band index 3, for example, uses channels BAND3L + 2 and BAND3L +
            // 3.
            const int32_t tap = lookaheadTapPos(lines, band - 2);
            lineSample(lines, left, tap) = levels[static_cast<size_t>(band)];
            lineSample(lines, left + 1, tap) = 0.0;
        }
        compress();
    }
    // The compressors on the band samples and lines as they are, with the
    // per-band values derived from the fields the test set.
    void compress() {
        // Derived anew before each frame, so a test may change a field of p_ between two frames
        // and see it take effect in the next one.
        deriveBandValues(p_);
        runBandCompressors(comp_, band_, *lines_, p_, gateLevel_, seen_);
    }
    // The other bands get a level of 0, but coupling can still raise them: only(1, 1.0) gives band
    // 1 a coupled level of 0.4 with the default factors.
    static Levels only(int32_t band, double level) {
        Levels levels{};
        levels[static_cast<size_t>(band)] = level;
        return levels;
    }
    double threshold(int32_t band) const { return p_.*BAND_FIELDS[band].threshold; }
    void setHold(int32_t band, int32_t frames) { p_.*BAND_FIELDS[band].hold = frames; }
    void setRelease(int32_t band, double coefficient) {
        p_.*BAND_FIELDS[band].release = coefficient;
    }
    // With an average time of 0 the gain average is always the previous
    // gain, so only a level above the memory attacks bands 3 to 5.
    void followGainsAtOnce() {
        p_.b3_gain_average_t = p_.b4_gain_average_t = p_.b5_gain_average_t = 0.0;
    }
    // One band's values, as the compressors hold them in their lanes.
    struct Band {
        double bandLevel, coupledLevel, holdCount, releaseCoef, compLevel;
    };
    Band band(int32_t b) const {
        return {laneOf(seen_.bandLevel, b), laneOf(seen_.coupledLevel, b),
                laneOf(comp_.holdCount, b), laneOf(seen_.releaseCoef, b),
                laneOf(comp_.compLevel, b)};
    }
    // The memory is the level a band's gain was last worked out from; setting it before a frame
    // decides whether that frame's level attacks (above it) or holds and releases (below it).
    void setMemory(int32_t b, double level) { setLane(comp_.compLevel, b, level); }
    void setHoldCount(int32_t b, double frames) { setLane(comp_.holdCount, b, frames); }
    double levelHoldA(int32_t b) const { return comp_.levelHold.holdA[b]; }
    double levelHoldB(int32_t b) const { return comp_.levelHold.holdB[b]; }

    EngineParams p_ = defaultEngineParams();
    double band_[BAND_CHANNELS] = {};
    std::unique_ptr<LookaheadLines> lines_ = std::make_unique<LookaheadLines>();
    // comp_ carries the state from frame to frame, while seen_ receives the levels and the release
    // coefficient that the latest frame worked with.
    BandCompressors comp_;
    CompressorFrame seen_;
    double gateLevel_ = 1.0;  // open
};

TEST_F(CompressorTest, DetectorsFollowTheMeanSquareOfTheirInput) {
    // Puts back the default detect times that the constructor set to 0, since here the averaging
    // itself is tested; a second's worth of frames lets it settle to within 1e-12.
    p_ = defaultEngineParams();
    for (int32_t frame = 0; frame < 44100; ++frame) {
        // The negative sample shows that the sign drops out of the level. In band 2 the two mean
        // squares are 0.09 each, and the root of 0.18 is about 0.424.
        band_[BAND1] = -0.3;
        band_[BAND2L] = band_[BAND2R] = 0.3;
        compress();
    }
    EXPECT_NEAR(band(0).bandLevel, 0.3, 1e-12);
    // A stereo band's level is the root of the sum of the two mean squares.
    EXPECT_NEAR(band(1).bandLevel, std::sqrt(2.0) * 0.3, 1e-12);
}

struct CouplingCase {
    const char* name;
    Levels levels;
    Levels coupled;
};

// GoogleTest finds this by its name and prints the case's name in messages instead of the raw
// bytes of the struct.
void PrintTo(const CouplingCase& c, std::ostream* os) { *os << c.name; }

class Coupling : public CompressorTest, public ::testing::WithParamInterface<CouplingCase> {};

TEST_P(Coupling, EachBandTakesTheLargestProductOfItsRow) {
    runFrame(GetParam().levels);
    for (int32_t b = 0; b < BANDS; ++b) {
        EXPECT_EQ(band(b).coupledLevel, GetParam().coupled[static_cast<size_t>(b)])
            << "band " << b + 1;
    }
}

// A level of 1 in a single band makes the coupled levels equal to that band's factors. With bands
// 2 and 3 both at 1, band 1 takes the larger of 0.4 and 0.35, and band 4 the larger of 0.13 and
// 0.4. In the last case band 1 keeps its own 0.5 over 0.4, and band 5 its own 0.2 over 0.09.
INSTANTIATE_TEST_SUITE_P(
    DefaultFactors, Coupling,
    ::testing::Values(
        CouplingCase{"Band1Alone", {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},
        CouplingCase{"Band2Alone", {0, 1, 0, 0, 0}, {0.4, 1, 0.32, 0.13, 0.09}},
        CouplingCase{"Band3Alone", {0, 0, 1, 0, 0}, {0.35, 0.79, 1, 0.4, 0.14}},
        CouplingCase{"Band4Alone", {0, 0, 0, 1, 0}, {0.25, 0.5, 0.62, 1, 0.35}},
        CouplingCase{"Band5Alone", {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}},
        CouplingCase{"Bands2And3", {0, 1, 1, 0, 0}, {0.4, 1, 1, 0.4, 0.14}},
        CouplingCase{"OwnLevelWins", {0.5, 1, 0, 0, 0.2}, {0.5, 1, 0.32, 0.13, 0.2}}),
    [](const ::testing::TestParamInfo<CouplingCase>& named) { return named.param.name; });

TEST_F(CompressorTest, CouplingUsesTheOtherBandsOwnLevelsNeverTheirCoupledOnes) {
    // Were coupled levels passed on, band 1 would get 4 * 0.25 = 1 and band 5 would get 4 * 0.35 =
    // 1.4, instead of the 0.4 and 0.09 that band 2 alone gives them.
    p_.Coupling24 = 4.0;  // band 4's coupled level becomes 4
    runFrame(only(1, 1.0));
    ASSERT_EQ(band(3).coupledLevel, 4.0);
    EXPECT_EQ(band(0).coupledLevel, 0.4);
    EXPECT_EQ(band(4).coupledLevel, 0.09);
}

TEST_F(CompressorTest, ALevelHoldStageKeepsALevelFor2205FramesAfterTakingIt) {
    runFrame(only(0, 1.0));
    for (int32_t frame = 1; frame <= 2205; ++frame) {
        runFrame(only(0, 0.1));
        ASSERT_EQ(levelHoldA(0), 1.0) << "frame " << frame;
    }
    runFrame(only(0, 0.1));
    EXPECT_EQ(levelHoldA(0), 0.1) << "the 2206th frame takes its own level";
    // The second stage was restarted by the first for as long as that held.
    for (int32_t frame = 2207; frame <= 4410; ++frame) {
        runFrame(only(0, 0.1));
        ASSERT_EQ(levelHoldB(0), 1.0) << "frame " << frame;
    }
    // The first stage last showed 1.0 in frame 2205, and 2205 more frames of holding end with
    // frame 4410, so frame 4411 is the first in which the second stage lets go.
    runFrame(only(0, 0.1));
    EXPECT_EQ(levelHoldB(0), 0.1);
}

TEST_F(CompressorTest, TheSecondLevelHoldIsNeverBelowTheLast2206CoupledLevels) {
    testing::TestRandom rng(7);
    std::deque<double> window[2];  // the coupled levels of bands 1 and 2
    for (int32_t frame = 0; frame < 20000; ++frame) {
        // Rare spikes, about 40 in the 20000 frames, stand out above the ordinary levels, so a
        // hold that ended too early would leave the window's largest value above the held one.
        const double spike = rng.unit() < 0.002 ? 5.0 : 1.0;
        runFrame({spike * rng.unit(), rng.unit() * rng.unit(), rng.unit(), 0.2, 0.0});
        for (int32_t b = 0; b < 2; ++b) {
            window[b].push_back(band(b).coupledLevel);
            // 2206 levels are the current one and the 2205 before it.
            if (window[b].size() > 2206) window[b].pop_front();
            const double largest = *std::max_element(window[b].begin(), window[b].end());
            // At least, not equal: the second stage can keep a peak for up to 4410 frames, long
            // after it has left this window.
            ASSERT_GE(levelHoldB(b), largest) << "band " << b + 1 << " frame " << frame;
        }
    }
}

// Hold, release and gate, for every band: the memory starts above its
// target, as after an attack, with the hold count at 0.
class CompressorPhases : public CompressorTest, public ::testing::WithParamInterface<int32_t> {
protected:
    // START, TARGET and both coefficients are exact in binary, so the tests can compare without a
    // tolerance. One release step gives 0.5 + 1.5 * 0.5 = 1.25, one gate step 0.5 + 1.5 * 0.25 =
    // 0.875.
    static constexpr int32_t HOLD = 10;
    static constexpr double RELEASE = 0.5;
    static constexpr double GATE_RELEASE = 0.25;
    static constexpr double START = 2.0;
    static constexpr double TARGET = 0.5;

    void SetUp() override {
        // Needed for bands 3 to 5: with the gain average out of play, TARGET lies below the memory
        // and so cannot count as an attack.
        followGainsAtOnce();
        setHold(bandUnderTest(), HOLD);
        setRelease(bandUnderTest(), RELEASE);
        p_.bx_release_gate = GATE_RELEASE;
        setMemory(bandUnderTest(), START);
        setHoldCount(bandUnderTest(), 0);
    }
    int32_t bandUnderTest() const { return GetParam(); }
    double step() {
        runFrame(only(bandUnderTest(), TARGET));
        return band(bandUnderTest()).compLevel;
    }
};

TEST_P(CompressorPhases, HoldLastsHPlusOneFramesThenReleases) {
    // The count starts at 0 and a hold of 10 covers 11 frames; the twelfth is the first to
    // release, from 2 to 1.25.
    for (int32_t frame = 1; frame <= HOLD + 1; ++frame) {
        ASSERT_EQ(step(), START) << "hold frame " << frame;
    }
    EXPECT_EQ(step(), TARGET + (START - TARGET) * RELEASE);
    EXPECT_EQ(band(bandUnderTest()).releaseCoef, RELEASE);
}

TEST_P(CompressorPhases, AGateLevelExactlyAtTheGateThresholdLeavesTheGateOpen) {
    gateLevel_ = p_.bx_threshold_gate;
    // An open gate leaves the first hold frame at 2, where a closed one would already give 0.875.
    EXPECT_EQ(step(), START);
}

TEST_P(CompressorPhases, AClosedGateMovesTheMemoryInsideAndAfterTheHold) {
    // The largest double below the threshold, so the gate closes by the smallest possible margin.
    gateLevel_ = std::nextafter(p_.bx_threshold_gate, 0.0);
    double expected = START;
    // Eleven of these 15 frames lie inside the hold and four after it, and the same step applies
    // to both: 2, 0.875, 0.59375 and so on toward 0.5.
    for (int32_t frame = 1; frame <= HOLD + 5; ++frame) {
        expected = TARGET + (expected - TARGET) * GATE_RELEASE;
        ASSERT_EQ(step(), expected) << "frame " << frame;
    }
}

TEST_P(CompressorPhases, TheHoldCountRunsOnWhileTheGateIsClosed) {
    gateLevel_ = 0.0;
    // Uses up the whole hold with the gate closed. Had the count stood still, the next frame would
    // keep the memory at its value instead of releasing it.
    for (int32_t frame = 1; frame <= HOLD + 1; ++frame) step();
    gateLevel_ = 1.0;
    const double before = band(bandUnderTest()).compLevel;
    EXPECT_EQ(step(), TARGET + (before - TARGET) * RELEASE) << "straight into release";
}

TEST_P(CompressorPhases, ANegativeHoldGivesNoHold) {
    // By the rule of H + 1 frames, a hold of 0 still holds for one frame; -1 is what gives none.
    setHold(bandUnderTest(), -1);
    EXPECT_EQ(step(), TARGET + (START - TARGET) * RELEASE);
}

INSTANTIATE_TEST_SUITE_P(Bands, CompressorPhases, ::testing::Range(0, BANDS),
                         [](const ::testing::TestParamInfo<int32_t>& named) {
                             return "Band" + std::to_string(named.param + 1);
                         });

TEST_F(CompressorTest, BandsOneAndTwoAttackThroughTwoSmoothingStages) {
    // Both bands keep their own level of 2, since the other adds at most 0.79 * 2 = 1.58 or less
    // through coupling.
    runFrame({2.0, 2.0, 0, 0, 0});
    for (int32_t b = 0; b < 2; ++b) {
        const double level = 2.0 + (1.0 - 2.0) * COMP_SMOOTH_COEF;
        // The second stage smooths the level the first stage has just produced in this frame, not
        // the one from the frame before, and the gain is taken from the second stage.
        const double smooth = level + (1.0 - level) * COMP_SMOOTH_COEF;
        EXPECT_EQ(band(b).compLevel, level) << "band " << b + 1;
        EXPECT_EQ(comp_.compLevelSmooth[b], smooth) << "band " << b + 1;
        EXPECT_EQ(comp_.compGain[b], threshold(b) / smooth) << "band " << b + 1;
        EXPECT_EQ(band(b).holdCount, 0);
    }
}

// The gate is fully closed, yet each band checked moves up toward its level of 2 as with an open
// gate, not by the gate's release coefficient.
TEST_F(CompressorTest, AClosedGateNeverReplacesAnAttack) {
    gateLevel_ = 0.0;
    runFrame({2.0, 0, 2.0, 2.0, 2.0});
    EXPECT_EQ(band(0).compLevel, 2.0 + (1.0 - 2.0) * COMP_SMOOTH_COEF);
    for (int32_t b = 2; b < BANDS; ++b) EXPECT_EQ(band(b).compLevel, 2.0) << "band " << b + 1;
}

TEST_F(CompressorTest, BandsThreeToFiveTakeAHigherLevelInTheSameFrame) {
    followGainsAtOnce();
    for (int32_t b = 2; b < BANDS; ++b) {
        SCOPED_TRACE(b + 1);
        // Earlier rounds reach the later bands through coupling (3.0 in band 3 is 1.2 in band 4),
        // so each round puts its band's memory back below the new level.
        setMemory(b, 0.5);
        runFrame(only(b, 3.0));
        EXPECT_EQ(band(b).compLevel, 3.0);
        EXPECT_EQ(comp_.compGain[b], threshold(b) / 3.0);
        EXPECT_EQ(band(b).holdCount, 0);
    }
}

TEST_F(CompressorTest, ALevelEqualToTheMemoryIsNoAttack) {
    followGainsAtOnce();
    for (int32_t b = 2; b < BANDS; ++b) {
        SCOPED_TRACE(b + 1);
        setMemory(b, 0.5);
        // The memory is 0.5 either way, so only the count tells the cases apart: an attack would
        // reset it to 0, while a hold takes it from 3 to 4.
        setHoldCount(b, 3);
        runFrame(only(b, 0.5));
        EXPECT_EQ(band(b).compLevel, 0.5);
        EXPECT_EQ(band(b).holdCount, 4) << "the hold goes on counting";
    }
}

TEST_F(CompressorTest, WhileTheGainIsBelowItsAverageTheMemoryFallsWithTheLevel) {
    // The average moves slowly, so after the attack the gain stays below it.
    p_.b3_gain_average_t = 0.999;
    const double t = threshold(2);
    const double levels[] = {1.0, 0.5, 0.3, 0.1, 0.05};
    for (double level : levels) {
        runFrame(only(2, level));
        // The memory follows the falling level without holding, but stops at the threshold, where
        // the gain is 1.
        const double expected = level < t ? t : level;
        EXPECT_EQ(band(2).compLevel, expected) << "level " << level;
        EXPECT_EQ(comp_.compGain[2], t / expected);
    }
}

class SteadyLevel : public CompressorTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(SteadyLevel, GainSettlesAtThresholdOverTheLargerOfLevelAndThreshold) {
    const int32_t b = GetParam();
    setRelease(b, 0.999);  // a release of about 1000 frames
    // The loud level comes first and its state is kept, so the quiet one also has to pass through
    // hold and release; 132300 frames leave ample time for a release of about 1000.
    for (double level : {0.5, 0.01}) {
        SCOPED_TRACE(level);
        for (int32_t frame = 0; frame < 3 * 44100; ++frame) runFrame(only(b, level));
        const double expected = threshold(b) / std::max(level, threshold(b));
        // Bands 3 to 5 have to land exactly on the value, while the smoothing stages of bands 1
        // and 2 only approach it.
        if (b >= 2) {
            EXPECT_EQ(comp_.compGain[b], expected);
        } else {
            EXPECT_NEAR(comp_.compGain[b], expected, 1e-12);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, SteadyLevel, ::testing::Range(0, BANDS));

TEST_F(CompressorTest, RaisingBandOnesThresholdGivesAGainAboveOneForAWhile) {
    for (int32_t frame = 0; frame < 44100; ++frame) runFrame(only(0, 0.05));
    const double smoothBefore = comp_.compLevelSmooth[0];
    // The smoothed level cannot jump with the threshold, so the gain, threshold over smoothed
    // level, starts at 4 at most and falls to 1 as the level climbs to the new threshold.
    p_.b1_threshold = 4 * smoothBefore;
    runFrame(only(0, 0.05));
    const double first = comp_.compGain[0];
    EXPECT_GT(first, 1.0);
    EXPECT_LE(first, p_.b1_threshold / smoothBefore);
    for (int32_t frame = 0; frame < 4410; ++frame) runFrame(only(0, 0.05));
    EXPECT_LT(comp_.compGain[0], first);
    EXPECT_NEAR(comp_.compGain[0], 1.0, 1e-4);
}

class CompressorsInTheEngine : public testing::EngineFixture {};

// The smoothed level starts at 1 and has hardly moved after one silent frame, so threshold over
// level is nearly the threshold itself.
TEST_F(CompressorsInTheEngine, FirstFrameGainOfBandOneIsCloseToItsThreshold) {
    runFrame(0.0, 0.0);
    const double t = params().b1_threshold;
    EXPECT_LT(std::fabs(signal().compressors.compGain[0] - t) / t, 1e-6);
}

TEST_F(CompressorsInTheEngine, GainsOfBandsThreeToFiveNeverExceedOne) {
    testing::openAllOutputSwitches(params());
    const testing::StereoBuffer input = testing::programSignal(6 * 44100, 11);
    testing::TestRandom rng(5);
    for (int32_t n = 0; n < input.frames(); ++n) {
        // New thresholds come at frame 0 and then every 22050 frames, 12 sets over the whole
        // signal, so each set has time to act before the next.
        if (n % 22050 == 0) {
            // Raised and lowered thresholds, the gate open and closed.
            params().b3_threshold = std::pow(10.0, (rng.unit() * 40 - 35) / 20);
            // The drawn number becomes decibels, then a factor: 0.5 gives -15 dB, about 0.178.
            params().b4_threshold = std::pow(10.0, (rng.unit() * 40 - 35) / 20);
            params().b5_threshold = std::pow(10.0, (rng.unit() * 40 - 35) / 20);
            // This range lies 15 dB lower than the band thresholds': 0.5 gives -30 dB, about
            // 0.032.
            params().bx_threshold_gate = std::pow(10.0, (rng.unit() * 40 - 50) / 20);
        }
        runFrame(input.left[static_cast<size_t>(n)], input.right[static_cast<size_t>(n)]);
        // Starts at band 3, because band 1's gain may pass 1 after its threshold is raised, as the
        // test of that case shows.
        for (int32_t b = 2; b < BANDS; ++b) {
            ASSERT_LE(signal().compressors.compGain[b], 1.0) << "band " << b + 1 << " frame " << n;
        }
    }
}

}  // namespace
}  // namespace vambrix
