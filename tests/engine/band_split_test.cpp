// The band split: the 15 kHz low-pass and the five-band crossover with its
// per-band stereo width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "engine/band_split.h"
#include "engine/engine_params.h"
#include "tests/engine/support/tone_meter.h"

namespace vambrix {
namespace {

using testing::gainDb;
using testing::toneGain;

class BandSplitTest : public ::testing::Test {
protected:
    void SetUp() override { freshSplit(); }
    // A new object starts with empty filter memories, so no measurement hears the tail of the one
    // before. The parameters in params_ stay as the test has set them.
    void freshSplit() { split_ = std::make_unique<BandSplit>(); }

    // One frame of the stage.
    void runFrame(double left, double right) {
        // The stage takes its input by reference and overwrites it with the low-passed samples, so
        // these members carry the input in and the low-pass output back.
        lastL_ = left;
        lastR_ = right;
        runBandSplit(*split_, params_, lastL_, lastR_);
    }
    double band(int32_t channel) const { return split_->band[channel]; }
    // The signed sum the band mix forms of unprocessed bands.
    double signedBandSum(int32_t side) const {
        // Side 0 is left and 1 is right, which relies on each right channel being numbered
        // straight after its left one. Band 1 is shared by both sides.
        return band(BAND1) - band(BAND2L + side) + band(BAND3L + side) - band(BAND4L + side) +
               band(BAND5L + side);
    }

    EngineParams params_ = defaultEngineParams();
    std::unique_ptr<BandSplit> split_;
    double lastL_ = 0.0, lastR_ = 0.0;  // the stage's input after the low-pass
};

TEST_F(BandSplitTest, ConstantInputReachesEachBandWithItsStoredDcGain) {
    // 100000 frames are about 2.3 seconds at 44100 Hz, time for the slow low-frequency filters to
    // settle before their DC gain is read.
    for (int32_t frame = 0; frame < 100000; ++frame) runFrame(1.0, 1.0);
    EXPECT_NEAR(band(BAND1), 1.0000328, 5e-8);
    EXPECT_NEAR(band(BAND2L), 1.1e-5, 0.05e-5);
    // Both channels went through the same arithmetic with the same input, so not even the last bit
    // may differ.
    EXPECT_EQ(band(BAND2R), band(BAND2L));
    for (int32_t ch = BAND3L; ch < BAND_CHANNELS; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_LT(std::fabs(band(ch)), 1e-7);
    }
}

// The bands, added with the mix's signs (bands 2 and 4 subtracted), sum back
// to the input within a small ripple: lowest near 198 Hz, highest near
// 2.37 kHz.
TEST_F(BandSplitTest, SignedBandSumRippleFrom10HzTo20kHz) {
    // Every tone gets a fresh split, and the callback takes one sample of the tone and returns the
    // left signed sum for it.
    const auto sumGainDb = [&](int32_t hz) {
        freshSplit();
        return gainDb(toneGain(hz, 8820, testing::ONE_SECOND, [&](double x) {
            runFrame(x, x);
            return signedBandSum(0);
        }));
    };
    std::vector<int32_t> frequencies;
    // A grid of 24 tones per octave, each about 2.9 % above the last. Rounding to whole hertz
    // repeats a few at the low end, such as 10 Hz twice, which does no harm to a search for
    // extremes.
    for (double hz = 10; hz <= 20000; hz *= std::pow(2.0, 1.0 / 24)) {
        frequencies.push_back(static_cast<int32_t>(std::lround(hz)));
    }
    for (int32_t hz = 190; hz <= 206; ++hz) frequencies.push_back(hz);
    // Around 2.37 kHz the grid's tones are almost 70 Hz apart, too coarse to find the top of the
    // ripple, so the neighbourhoods of both extremes are scanned in finer steps.
    for (int32_t hz = 2300; hz <= 2450; hz += 5) frequencies.push_back(hz);

    // Starting from 0 dB, only a real dip can become the lowest value and only a real rise the
    // highest.
    double lowest = 0, highest = 0;
    int32_t lowestHz = 0, highestHz = 0;
    for (int32_t hz : frequencies) {
        const double db = sumGainDb(hz);
        if (db < lowest) {
            lowest = db;
            lowestHz = hz;
        }
        if (db > highest) {
            highest = db;
            highestHz = hz;
        }
    }
    EXPECT_NEAR(lowest, -0.333, 0.0005);
    // The curve is flat at its extremes, so a tiny change of level moves the frequency a lot. The
    // level is therefore held tightly and the frequency loosely.
    EXPECT_NEAR(lowestHz, 198, 4);
    EXPECT_NEAR(highest, 0.711, 0.0005);
    EXPECT_NEAR(highestHz, 2370, 40);
}

TEST_F(BandSplitTest, LowpassAt15kHzPassband) {
    // The default is 0, which leaves the low-pass off.
    params_.StFilter = 1.0;
    const auto lowpassDb = [&](int32_t hz, int32_t window) {
        freshSplit();
        return gainDb(toneGain(hz, 4410, window, [&](double x) {
            runFrame(x, x);
            // Returns the stage's input as the low-pass left it, not a band, so the crossover has
            // no part in the result.
            return lastL_;
        }));
    };
    EXPECT_NEAR(lowpassDb(10000, testing::ONE_SECOND), -0.207, 0.0005);
    EXPECT_NEAR(lowpassDb(15000, testing::ONE_SECOND), -1.0024, 0.00005);
    // The tones run from 20 to 14970 Hz, all multiples of 10 Hz, so each fits a tenth of a second
    // in whole cycles. 15 kHz itself stays out because it lies at -1.0024 dB, just under the bound
    // of -1.
    for (int32_t hz = 20; hz < 15000; hz += 230) {
        SCOPED_TRACE(hz);
        const double db = lowpassDb(hz, testing::TENTH_SECOND);
        EXPECT_LE(db, 1e-9);
        EXPECT_GE(db, -1.0);
    }
}

TEST_F(BandSplitTest, LowpassAt15kHzStopbandFrom16kHz) {
    params_.StFilter = 1.0;
    double leastAttenuation = INFINITY;
    // The sweep ends at 22050 Hz, half the sample rate of 44100 Hz.
    for (int32_t hz = 16000; hz <= 22050; hz += 10) {
        freshSplit();
        const double db = -gainDb(toneGain(hz, 2205, testing::TENTH_SECOND, [&](double x) {
            runFrame(x, x);
            return lastL_;
        }));
        leastAttenuation = std::min(leastAttenuation, db);
    }
    // The least attenuation, 60.877 dB, lies near 20.19 kHz: 60.88 dB to the
    // two decimals it is quoted with.
    EXPECT_GE(leastAttenuation, 60.875);
}

struct SwitchCase {
    double stFilter;
    bool on;
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << "StFilter " << c.stFilter << " -> " << (c.on ? "on" : "off");
}

class LowpassSwitch : public BandSplitTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(LowpassSwitch, RunsOnlyAboveOneHalf) {
    params_.StFilter = GetParam().stFilter;
    bool anyChanged = false;
    for (int32_t frame = 0; frame < 100; ++frame) {
        // A step of 2.5 radians per frame is about 17.5 kHz at 44100 Hz. That lies in the
        // stopband, so a running low-pass cannot leave the samples as they were.
        const double x = std::sin(frame * 2.5);
        runFrame(x, -x);
        // The comparison is exact: switched off, the stage must hand both channels through bit for
        // bit.
        anyChanged = anyChanged || lastL_ != x || lastR_ != -x;
    }
    EXPECT_EQ(anyChanged, GetParam().on);
}

// The pair 0.5 and 0.51 pins the comparison as strictly greater than one half.
INSTANTIATE_TEST_SUITE_P(StFilterValues, LowpassSwitch,
                         ::testing::Values(SwitchCase{0.0, false}, SwitchCase{0.5, false},
                                           SwitchCase{0.51, true}, SwitchCase{1.0, true},
                                           SwitchCase{-1.0, false}));

// Switched off, the low-pass keeps its memories as they were; switched on
// again, it goes on as if the frames in between had not been.
TEST_F(BandSplitTest, LowpassSwitchedOffAndOnResumesItsState) {
    BandSplit& paused = *split_;
    auto continuous = std::make_unique<BandSplit>();
    const auto tone = [](int32_t n) { return 0.7 * std::sin(n * 2.1); };
    const auto runWith = [&](BandSplit& s, double stFilter, double x) {
        // Both splits share params_, so the switch has to be set again before each call.
        params_.StFilter = stFilter;
        double l = x, r = 0.5 * x;
        runBandSplit(s, params_, l, r);
        // Only the low-pass output can be compared. The crossover of the paused split goes on
        // running on other samples while the low-pass is off, so its bands drift away from the
        // continuous ones.
        return l;
    };
    for (int32_t n = 0; n < 500; ++n) {
        runWith(paused, 1.0, tone(n));
        runWith(*continuous, 1.0, tone(n));
    }
    // A steady -0.9 is far from the tone, so any of it that reached the low-pass memories would
    // show in the comparison below.
    for (int32_t n = 0; n < 300; ++n) runWith(paused, 0.0, -0.9);
    // The tone goes on at sample 500, where both splits stopped hearing it, so the paused low-pass
    // sees no gap.
    for (int32_t n = 500; n < 800; ++n) {
        ASSERT_EQ(runWith(paused, 1.0, tone(n)), runWith(*continuous, 1.0, tone(n))) << n;
    }
}

TEST_F(BandSplitTest, WidthOneLeavesEachBandsInputUnchanged) {
    auto reference = std::make_unique<BandSplit>();  // fed left alone, mono
    for (int32_t n = 0; n < 3000; ++n) {
        const double l = std::sin(n * 0.05) + 0.3 * std::sin(n * 1.3);
        runFrame(l, 0.4 * std::cos(n * 0.7));
        // The stage may write to its inputs, so the reference gets copies of its own.
        double rl = l, rr = l;
        runBandSplit(*reference, params_, rl, rr);
        for (int32_t ch = BAND2L; ch < BAND_CHANNELS; ch += 2) {
            // Left must not depend on right at width 1, although right carries another signal in
            // one split and a copy of left in the other. The tolerance allows for rounding in the
            // width arithmetic.
            ASSERT_NEAR(band(ch), reference->band[ch], 1e-12) << "frame " << n;
        }
    }
}

TEST_F(BandSplitTest, WidthZeroMakesEveryStereoBandMono) {
    params_.stereo_b2 = params_.stereo_b3 = params_.stereo_b4 = params_.stereo_b5 = 0.0;
    for (int32_t n = 0; n < 2000; ++n) {
        runFrame(std::sin(n * 0.05), 0.4 * std::cos(n * 0.7));
        for (int32_t ch = BAND2L; ch < BAND_CHANNELS; ch += 2) {
            ASSERT_EQ(band(ch), band(ch + 1)) << "frame " << n;
        }
    }
}

TEST_F(BandSplitTest, WidthMinusOneSwapsTheChannels) {
    // Seen as middle and side, width -1 turns the side's sign: left 1 and right 0.4 have middle
    // 0.7 and side 0.3, which gives 0.4 on the left and 1 on the right.
    params_.stereo_b2 = params_.stereo_b3 = params_.stereo_b4 = params_.stereo_b5 = -1.0;
    auto swapped = std::make_unique<BandSplit>();  // width 1, channels swapped at the input
    // The reference needs parameters of its own, because params_ now holds the widths of -1.
    const EngineParams plain = defaultEngineParams();
    for (int32_t n = 0; n < 2000; ++n) {
        const double l = std::sin(n * 0.05), r = 0.4 * std::cos(n * 0.7);
        runFrame(l, r);
        double sl = r, sr = l;
        runBandSplit(*swapped, plain, sl, sr);
        for (int32_t ch = BAND2L; ch < BAND_CHANNELS; ++ch) {
            ASSERT_EQ(band(ch), swapped->band[ch]) << "frame " << n;
        }
    }
}

TEST_F(BandSplitTest, IdenticalChannelsGiveIdenticalBandsWhateverTheWidths) {
    // Equal channels have no difference for a width to scale, so widths that are negative or far
    // above 1 must change nothing either.
    params_.stereo_b2 = 2.0;
    params_.stereo_b3 = -0.3;
    params_.stereo_b4 = 7.5;
    params_.stereo_b5 = -4.0;
    for (int32_t n = 0; n < 2000; ++n) {
        const double x = std::sin(n * 0.05) + 0.3 * std::sin(n * 2.3);
        runFrame(x, x);
        for (int32_t ch = BAND2L; ch < BAND_CHANNELS; ch += 2) {
            ASSERT_EQ(band(ch), band(ch + 1)) << "frame " << n;
        }
    }
}

}  // namespace
}  // namespace vambrix
