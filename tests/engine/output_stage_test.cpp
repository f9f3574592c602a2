// The output stage: pre-emphasis, final gain, the final look-ahead limiter
// and the gate level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include "engine/engine_params.h"
#include "engine/output_stage.h"
#include "tests/support/program_signal.h"

namespace vambrix {
namespace {

constexpr double FAST = 0.778800783;

class OutputStageTest : public ::testing::Test {
protected:
    StereoValue run(double left, double right) { return runOutputStage(s_, p_, left, right); }
    // The pre-emphasised value of this frame, as it entered the ring.
    double emphasisedLeft() const { return enteredLeft() / p_.FinalGain; }
    // What this frame put into the final ring.
    double enteredLeft() const {
        return s_.finalRing[(s_.finalSlot + 1) % FINAL_RING_SLOTS][0];
    }
    // A frame below the threshold: the holds stay at it and the target is 1.
    void runQuiet(int32_t frames) {
        for (int32_t n = 0; n < frames; ++n) run(0.01, -0.01);
    }

    EngineParams p_ = defaultEngineParams();
    OutputStage s_;
};

TEST_F(OutputStageTest, NoPreEmphasisPassesTheMixUnchanged) {
    testing::TestRandom rng(3);
    p_.FinalGain = 1.0;
    for (int32_t n = 0; n < 100; ++n) {
        const double x = rng.unit() - 0.5;
        run(x, -x);
        ASSERT_EQ(emphasisedLeft(), x);
    }
}

TEST_F(OutputStageTest, PreEmphasisOfFiftyMicroseconds) {
    setPreEmphasis(p_, 50.0);
    p_.FinalGain = 1.0;
    run(0.2, 0.2);
    EXPECT_EQ(emphasisedLeft(), p_.emphasisA * 0.2) << "the first frame has no previous input";
    // A constant comes out at the same value after the first frame.
    run(0.2, 0.2);
    EXPECT_NEAR(emphasisedLeft(), 0.2, 1e-15);
    // An alternating input comes out 1 + 2k = 5.41 times larger.
    run(0.1, 0.1);
    for (int32_t n = 0; n < 10; ++n) {
        const double x = n % 2 == 0 ? -0.1 : 0.1;
        run(x, x);
        ASSERT_NEAR(emphasisedLeft(), 5.41 * x, 1e-15) << n;
    }
}

TEST_F(OutputStageTest, PreEmphasisRemembersItsInputNotItsOutput) {
    setPreEmphasis(p_, 75.0);
    p_.FinalGain = 1.0;
    testing::TestRandom rng(4);
    double previous = 0.0;
    for (int32_t n = 0; n < 200; ++n) {
        const double x = rng.unit() - 0.5;
        run(x, 0.0);
        const double k = 75.0 * 0.000001 * 44100;
        ASSERT_NEAR(emphasisedLeft(), (1 + k) * x - k * previous, 1e-14) << n;
        previous = x;
    }
}

// With every gain at 1 and the mix below the threshold the output is what
// the ring gives back: each frame's value 43 frames later, zeros before
// that, from load on and through many turns of the ring.
TEST_F(OutputStageTest, TheRingGivesEachFrameBack43FramesLater) {
    p_.FinalGain = 1.0;
    s_.limiter.finalLimiterGain = pairOf(1.0);
    for (Pair& g : s_.limiter.gainSmooth) g = pairOf(1.0);
    s_.finalGainAverage = 1.0;
    const auto mix = [](int32_t n) { return 0.001 * (n % 500 + 1); };
    for (int32_t n = 0; n < 2000; ++n) {
        const StereoValue v = run(mix(n), -mix(n));
        const double expected = n < 43 ? 0.0 : mix(n - 43);
        ASSERT_EQ(v.left, expected) << n;
        ASSERT_EQ(v.right, -expected) << n;
    }
}

TEST_F(OutputStageTest, AnIsolatedPeakStays45And89FramesInTheHolds) {
    const double t = p_.final_threshold;
    const double peak = 2.0 * t;
    runQuiet(500);
    int32_t framesA = 0, framesB = 0, lastB = -1;
    double entered = 0.0;
    for (int32_t n = 0; n < 300; ++n) {
        run(n == 0 ? peak / p_.FinalGain : 0.01, -0.01);
        if (n == 0) entered = std::fabs(enteredLeft());
        if (s_.limiter.peak.holdA[0] == entered) ++framesA;
        if (s_.limiter.peak.holdB[0] > t) {
            ++framesB;
            lastB = n;
        }
        if (n >= 45) {
            ASSERT_EQ(s_.limiter.peak.holdA[0], t) << n;
        }
        ASSERT_EQ(s_.limiter.peak.holdB[1], t) << "the other channel holds its own peaks";
    }
    EXPECT_EQ(framesA, 45);
    EXPECT_EQ(framesB, 89);
    EXPECT_EQ(lastB, 88);
}

// A value that is not a number fails every comparison: the first stage
// passes it by while its peak is held, and takes it only in the frame the
// peak's age passes the window, then keeps it as long as a peak. (The
// pre-emphasis's memory puts it into the next frame's value too.)
TEST_F(OutputStageTest, TheFirstHoldTakesAValueThatIsNotANumberOnlyWhenItsPeakExpires) {
    const double t = p_.final_threshold;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int32_t nanFrame;
        bool taken;
    };
    for (const Case c : {Case{10, false}, Case{43, false}, Case{44, true}, Case{45, true}}) {
        s_ = OutputStage{};
        runQuiet(500);
        double peak = 0.0;
        for (int32_t n = 0; n < 200; ++n) {
            const double left = n == 0 ? 2.0 * t / p_.FinalGain : n == c.nanFrame ? nan : 0.01;
            run(left, -0.01);
            if (n == 0) peak = std::fabs(enteredLeft());
            const double held = s_.limiter.peak.holdA[0];
            if (n < 45) {
                ASSERT_EQ(held, peak) << "NaN in frame " << c.nanFrame << ", frame " << n;
            } else if (c.taken && n < 90) {
                ASSERT_TRUE(std::isnan(held)) << "NaN in frame " << c.nanFrame << ", frame " << n;
            } else {
                ASSERT_EQ(held, t) << "NaN in frame " << c.nanFrame << ", frame " << n;
            }
            ASSERT_EQ(s_.limiter.peak.holdA[1], t) << "the other channel holds its own peaks";
        }
    }
}

TEST_F(OutputStageTest, BelowTheThresholdAnImpulseLeaves43FramesLater) {
    p_.final_slowrelease = 0.9;  // settles the fade-in within a few hundred frames
    runQuiet(2000);
    for (int32_t n = 0; n < 200; ++n) run(0.0, 0.0);
    const double x = 0.3;
    std::vector<double> out;
    for (int32_t n = 0; n < 100; ++n) out.push_back(run(n == 0 ? x : 0.0, 0.0).left);
    for (int32_t n = 0; n < 100; ++n) {
        if (n == 43) {
            EXPECT_NEAR(out[static_cast<size_t>(n)], x * p_.FinalGain, 1e-12);
        } else {
            EXPECT_EQ(out[static_cast<size_t>(n)], 0.0) << n;
        }
    }
}

struct CeilingCase {
    double thresholdDb;
    double magnitude;  // of the mix, alternating in sign
    double settledOutput;
};

void PrintTo(const CeilingCase& c, std::ostream* os) {
    *os << "ceiling " << c.thresholdDb << " dB, level " << c.magnitude << " -> " << c.settledOutput;
}

class FinalCeiling : public OutputStageTest, public ::testing::WithParamInterface<CeilingCase> {};

TEST_P(FinalCeiling, ALastingLevelSettlesAtTheCeilingOrPassesBelowIt) {
    const CeilingCase c = GetParam();
    p_.final_threshold = std::pow(10.0, c.thresholdDb / 20);
    p_.FinalGain = 1.0;
    p_.final_slowrelease = 0.9;
    StereoValue v{};
    for (int32_t n = 0; n < 5000; ++n) {
        const double x = n % 2 == 0 ? c.magnitude : -c.magnitude;
        v = run(x, -x);
    }
    EXPECT_NEAR(std::fabs(v.left), c.settledOutput, 1e-9);
    EXPECT_NEAR(std::fabs(v.right), c.settledOutput, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Levels, FinalCeiling,
                         ::testing::Values(CeilingCase{-0.2, 3.0, std::pow(10.0, -0.01)},
                                           CeilingCase{-6.0, 0.9, std::pow(10.0, -0.3)},
                                           // Beyond full scale nothing clips the output.
                                           CeilingCase{12.0, 1.5, 1.5}));

// The gains start at 0 and the average trails them, so the slow release
// applies from the first frame on: the output fades in after load.
TEST_F(OutputStageTest, FadesInAfterLoadAtTheSlowRelease) {
    const double slow = p_.final_slowrelease;
    for (int32_t n = 1; n <= 22050; ++n) {
        run(0.01, -0.01);
        ASSERT_NEAR(s_.limiter.finalLimiterGain[0], 1 - std::pow(slow, n), 1e-12) << n;
        ASSERT_EQ(s_.limiter.finalLimiterGain[1], s_.limiter.finalLimiterGain[0]);
        if (n == 2204 + 87 + 43) {
            EXPECT_NEAR(s_.limiter.gainSmooth[3][0], 0.1, 0.01) << "a tenth when the input arrives";
        }
    }
    EXPECT_NEAR(s_.limiter.gainSmooth[3][0], 1 - std::exp(-1.0), 0.01) << "two thirds after 0.5 s";
}

// After a short reduction the gain comes back quickly up to the average,
// which it hardly moved, and slowly above it.
TEST_F(OutputStageTest, ReleaseIsFastBelowTheAverageAndSlowAboveIt) {
    runQuiet(10 * 44100);
    for (int32_t n = 0; n < 3; ++n) run(1.0, -0.01);
    int32_t fastFrames = 0, slowFrames = 0;
    for (int32_t n = 0; n < 2000; ++n) {
        const double before = s_.limiter.finalLimiterGain[0];
        const double smaller = std::min(before, s_.limiter.finalLimiterGain[1]);
        const double average = smaller + (s_.finalGainAverage - smaller) * p_.final_average_t;
        run(0.01, -0.01);
        if (s_.limiter.peak.holdB[0] != p_.final_threshold) continue;  // the target is still below 1
        const bool fast = before < average;
        const double r = fast ? FAST : p_.final_slowrelease;
        ASSERT_EQ(s_.limiter.finalLimiterGain[0], 1.0 + (before - 1.0) * r) << n;
        if (fast) {
            ASSERT_EQ(slowFrames, 0) << "fast up to the average, then slow, frame " << n;
            ++fastFrames;
        } else {
            ++slowFrames;
        }
    }
    EXPECT_GT(fastFrames, 3);
    EXPECT_GT(slowFrames, 1000);
}

TEST_F(OutputStageTest, GateLevelFollowsTheOutputPowerOfBothChannels) {
    p_.final_slowrelease = 0.9;
    const double a = 0.3 / p_.FinalGain;
    for (int32_t n = 0; n < 60000; ++n) run(a, -a);
    EXPECT_NEAR(s_.gateLevel, 0.3 * std::sqrt(2.0), 1e-9);
    for (int32_t n = 0; n < 44; ++n) run(0.0, 0.0);  // the ring empties
    const double power = s_.gatePower;
    run(0.0, 0.0);
    EXPECT_EQ(s_.gatePower, 0.0 + (power - 0.0) * p_.GateLevelDetector_detecttime);
    EXPECT_EQ(s_.gateLevel, std::sqrt(s_.gatePower));
}

}  // namespace
}  // namespace vambrix
