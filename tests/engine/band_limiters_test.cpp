// The band limiters and the band mix: rings, peak holds, smoothed gains, the
// band 1 soft clipper and the signs and switches of the mix.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>

#include "engine/band_compressors.h"
#include "engine/band_limiters.h"
#include "engine/lookahead_lines.h"
#include "engine/engine_params.h"

namespace vambrix {
namespace {

using ChannelValues = std::array<double, BAND_CHANNELS>;

// Drives the limiters and the mix alone: each frame the nine delayed band
// samples are the given values, and every compressor gain is 1.
class LimiterTest : public ::testing::Test {
protected:
    LimiterTest() {
        for (double& g : comp_.compGain) g = 1.0;
        // The mix stays silent until a test opens a switch, so each test hears just the bands it
        // asks for.
        p_.OutSwitchB1 = p_.OutSwitchB2 = p_.OutSwitchB3 = p_.OutSwitchB4 = p_.OutSwitchB5 = 0.0;
    }
    // Puts the samples at the read position of the lookahead lines, where the limiters pick them
    // up. The derived values are worked out again in every frame, so a test may change p_ between
    // frames and the next frame already runs with the change.
    void runFrame(const ChannelValues& delayed) {
        for (int32_t ch = 0; ch < BAND_CHANNELS; ++ch) {
            lineSample(*lines_, ch, lookaheadReadPos(*lines_)) = delayed[static_cast<size_t>(ch)];
        }
        deriveBandValues(p_);
        mix_ = runBandLimiters(lim_, *lines_, comp_, p_);
    }
    void runQuiet(int32_t frames) {
        for (int32_t n = 0; n < frames; ++n) runFrame(quiet());
    }
    static ChannelValues quiet() {
        ChannelValues v;
        v.fill(0.01);  // below every limiter threshold
        return v;
    }
    double limiterThreshold(int32_t channel) const {
        const double t[BANDS] = {p_.b1_limiter_threshold, p_.b2_limiter_threshold,
                                 p_.b3_limiter_threshold, p_.b4_limiter_threshold,
                                 p_.b5_limiter_threshold};
        // Integer division folds a left and right pair onto one band: channel 0 gives 0, channels
        // 1 and 2 give 1, channels 7 and 8 give 4.
        return t[(channel + 1) / 2];
    }
    LimiterChannel limiter(int32_t channel) const { return limiterChannel(lim_, p_, channel); }
    // The read position still stands where the last frame left it, so this is the entry from which
    // that frame formed mix_.
    double readEntry(int32_t channel) const {
        return ringEntry(lim_, channel, limiterReadPos(lim_));
    }

    EngineParams p_ = defaultEngineParams();
    std::unique_ptr<LookaheadLines> lines_ = std::make_unique<LookaheadLines>();
    BandCompressors comp_;
    BandLimiters lim_;
    StereoValue mix_{};
};

struct PeakCase {
    int32_t channel;
    // 0 means that the detector meets a sample in the frame that stores it. Band 5's detector
    // stands 23 slots ahead of the write position in a ring of 88, so a new entry reaches it after
    // 88 - 23 = 65 frames.
    int32_t framesToDetector;  // from entering the ring to meeting the detector
    int32_t framesInHoldA;
    int32_t framesInHoldB;
    double smoothCoef;
};

// GoogleTest finds this overload through the argument's namespace and prints its text in place of
// the raw bytes of the case.
void PrintTo(const PeakCase& c, std::ostream* os) {
    // BAND1 is band 1; then left and right of bands 2 to 5 in turn.
    *os << "band " << (c.channel + 1) / 2 + 1;
    if (c.channel != BAND1) *os << (c.channel % 2 == 1 ? "L" : "R");
    *os << ": " << c.framesToDetector << " frames to the detector, holds " << c.framesInHoldA
        << " and " << c.framesInHoldB << ", smoothing " << c.smoothCoef;
}

class IsolatedPeak : public LimiterTest, public ::testing::WithParamInterface<PeakCase> {};

TEST_P(IsolatedPeak, StaysInTheHoldsForTheirWindows) {
    const PeakCase c = GetParam();
    constexpr double PEAK = 0.9;
    // By then 300 quiet frames have filled the 88 slots several times over. The 400 frames that
    // follow outlast the longest hold of 177 frames.
    constexpr int32_t ENTERS = 300;
    const double t = limiterThreshold(c.channel);
    int32_t firstA = -1, lastA = -1, firstB = -1, lastB = -1;
    for (int32_t n = 0; n < ENTERS + 400; ++n) {
        ChannelValues v = quiet();
        if (n == ENTERS) v[static_cast<size_t>(c.channel)] = PEAK;
        runFrame(v);
        const LimiterChannel hold = limiter(c.channel);
        // An exact comparison works because the compressor gain is 1 and the hold keeps the
        // sample's magnitude unchanged.
        if (hold.holdA == PEAK) {
            if (firstA < 0) firstA = n;
            lastA = n;
        } else if (n > ENTERS) {
            // Between hits the hold rests on the threshold, not on the quiet level of 0.01. The
            // test on firstA lets band 5 pass through the frames in which the peak is in the ring
            // but has not met the detector.
            ASSERT_TRUE(firstA < 0 || hold.holdA == t) << "back at the threshold, frame " << n;
        }
        if (hold.holdB == PEAK) {
            if (firstB < 0) firstB = n;
            lastB = n;
        }
    }
    EXPECT_EQ(firstA, ENTERS + c.framesToDetector);
    // Both end frames count. For band 2 the peak stands in hold A from frame 300 to 388, which is
    // 89 frames, and in hold B until frame 476, which is 177.
    EXPECT_EQ(lastA - firstA + 1, c.framesInHoldA);
    // Both holds take the peak in the same frame and differ only in when they let go.
    EXPECT_EQ(firstB, firstA);
    EXPECT_EQ(lastB - firstB + 1, c.framesInHoldB);
}

// Two cascaded one-poles of coefficient c after a step of the held peak
// from T to P leave P - (P - T) c^n (1 + n (1 - c)) after n frames.
TEST_P(IsolatedPeak, TheGainFollowsThroughTwoSmoothingStages) {
    const PeakCase c = GetParam();
    constexpr double PEAK = 0.9;
    constexpr int32_t ENTERS = 1500;  // the smoothers have settled on the threshold
    const double t = limiterThreshold(c.channel);
    const int32_t detected = ENTERS + c.framesToDetector;
    // The last frame checked is the 41st of smoothing, while hold B still has the peak even in
    // band 5, where it lasts 45 frames. Running on past that would break the formula, which
    // assumes a step that stays up.
    for (int32_t n = 0; n <= detected + 40; ++n) {
        ChannelValues v = quiet();
        if (n == ENTERS) v[static_cast<size_t>(c.channel)] = PEAK;
        runFrame(v);
        if (n < detected) continue;
        // The frame of detection already smooths once, so k starts at 1 there.
        const int32_t k = n - detected + 1;  // frames of smoothing since the step
        const double smoothed =
            PEAK - (PEAK - t) * std::pow(c.smoothCoef, k) * (1 + k * (1 - c.smoothCoef));
        // The gain is the threshold over the smoothed peak. In band 2 the first frame moves the
        // smoothed value from 0.2818 to about 0.2845, so the gain falls from 1 to about 0.9906.
        ASSERT_NEAR(limiter(c.channel).limiterGain, t / smoothed, 1e-12) << "frame " << k;
    }
}

constexpr double SMOOTH_BANDS_2_TO_4 = 0.93409062347795;
// The smaller coefficient makes band 5 react faster: in its first frame the pair of smoothers
// covers (1 - c)^2 of a step, about 0.057 here against 0.0043 in bands 2 to 4.
constexpr double SMOOTH_BAND_5 = 0.76130038669687;

// In band 5 the delay and hold A add up to the ring length, 65 + 23 = 88, so hold A keeps the peak
// up to and including the frame that reads it out, 87 frames after it entered.
INSTANTIATE_TEST_SUITE_P(
    Channels, IsolatedPeak,
    ::testing::Values(PeakCase{BAND2L, 0, 89, 177, SMOOTH_BANDS_2_TO_4},
                      PeakCase{BAND2R, 0, 89, 177, SMOOTH_BANDS_2_TO_4},
                      PeakCase{BAND3L, 0, 89, 177, SMOOTH_BANDS_2_TO_4},
                      PeakCase{BAND4R, 0, 89, 177, SMOOTH_BANDS_2_TO_4},
                      PeakCase{BAND5L, 65, 23, 45, SMOOTH_BAND_5},
                      PeakCase{BAND5R, 65, 23, 45, SMOOTH_BAND_5}));

TEST_F(LimiterTest, RingPositionsAndThe87FrameDelayOfTheMix) {
    ChannelValues written[400];
    for (int32_t n = 0; n < 400; ++n) {
        ChannelValues v;
        // The values differ from frame to frame in each channel and are never 0, so a read that is
        // one slot off or comes from an unwritten slot shows. The largest, 0.0408, stays under the
        // limiter thresholds.
        for (int32_t ch = 0; ch < BAND_CHANNELS; ++ch) v[static_cast<size_t>(ch)] = 1e-4 * (n + 1 + ch);
        written[n] = v;
        runFrame(v);
        if (n == 0) {
            EXPECT_EQ(limiterWritePos(lim_), 1) << "the first frame writes slot 1";
        }
        // The slot just after the write position is the oldest in the ring and the next to be
        // overwritten. In the first frame the positions are 1 for writing, 2 for reading and 24
        // for band 5's detector.
        ASSERT_EQ(limiterReadPos(lim_), (limiterWritePos(lim_) + 1) % 88) << n;
        ASSERT_EQ(band5DetectPos(lim_), (limiterWritePos(lim_) + 23) % 88) << n;
        for (int32_t ch = BAND2L; ch < BAND_CHANNELS; ++ch) {
            // Until frame 87 the reader meets slots that no frame has written yet, and they hold
            // 0. Frame 87 is the first to read a real sample, the one from frame 0.
            const double expected = n < 87 ? 0.0 : written[n - 87][static_cast<size_t>(ch)];
            ASSERT_EQ(readEntry(ch), expected) << "frame " << n << " channel " << ch;
        }
    }
}

TEST_F(LimiterTest, RingEntriesAreTheDelayedSamplesTimesTheirBandsGain) {
    // Powers of two keep the products exact, which allows the comparison with EXPECT_EQ, and five
    // different gains expose a wrong band index.
    const double gains[BANDS] = {0.5, 0.25, 2.0, 0.125, 4.0};
    for (int32_t b = 0; b < BANDS; ++b) comp_.compGain[b] = gains[b];
    ChannelValues v;
    for (int32_t ch = 0; ch < BAND_CHANNELS; ++ch) v[static_cast<size_t>(ch)] = 0.001 * (ch + 1);
    runFrame(v);
    for (int32_t ch = BAND2L; ch < BAND_CHANNELS; ++ch) {
        EXPECT_EQ(ringEntry(lim_, ch, limiterWritePos(lim_)),
                  gains[(ch + 1) / 2] * v[static_cast<size_t>(ch)])
            << "channel " << ch;
    }
}

// Both values are multiples of the threshold, so the cases hold whatever threshold is stored.
struct ClipCase {
    double timesThreshold;
    double expectedTimesThreshold;
};

void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << c.timesThreshold << " x threshold -> " << c.expectedTimesThreshold << " x threshold";
}

class Band1Clipper : public LimiterTest, public ::testing::WithParamInterface<ClipCase> {};

// Band 1 alone at a mix level of 1: the mix is the clipper's output.
TEST_P(Band1Clipper, SoftensUpToOneAndAHalfThresholdsAndClipsBeyond) {
    const double t = p_.b1_limiter_threshold;
    const double x = GetParam().timesThreshold * t;
    p_.OutSwitchB1 = 1.0;
    p_.b1_output_mix = 1.0;
    ChannelValues v = quiet();
    v[BAND1] = x;
    runFrame(v);
    // The entry was written in frame 0, and these are frames 1 to 86.
    runQuiet(86);
    runFrame(quiet());  // the frame that reads the entry 87 frames later
    const double expected = GetParam().expectedTimesThreshold * t;
    EXPECT_NEAR(mix_.left, expected, 1e-15);
    // From one and a half thresholds on, and at 0, the result must match to the last bit. The
    // tolerance above is there for the rounding of the curve in between.
    if (expected == t || expected == -t || expected == 0) {
        EXPECT_EQ(mix_.left, expected);
    }
    // Band 1 has a single channel, which feeds both sides of the mix.
    EXPECT_EQ(mix_.right, mix_.left);
}

// In units of the threshold the curve is x - 4/27 x^3. At 1 it gives 23/27, and at 1.5 it gives
// 1.5 - 0.5 = 1 with slope 0, so it runs into the clipped part without a corner.
INSTANTIATE_TEST_SUITE_P(Entries, Band1Clipper,
                         ::testing::Values(ClipCase{1.5, 1.0}, ClipCase{-1.5, -1.0},
                                           ClipCase{2.0, 1.0}, ClipCase{-7.0, -1.0},
                                           ClipCase{0.0, 0.0}, ClipCase{1.0, 23.0 / 27},
                                           ClipCase{-0.5, -0.5 + 4.0 / 27 * 0.125}));

// The smoothers come to rest a few units of the last place short of the
// threshold, where a one-pole step no longer moves them.
TEST_F(LimiterTest, BelowTheThresholdsEveryLimiterGainSettlesAtOne) {
    runQuiet(2000);
    for (int32_t ch = BAND2L; ch < BAND_CHANNELS; ++ch) {
        // The hold takes the threshold itself and can be compared exactly, while the gain comes
        // out of the smoothers and needs a tolerance.
        EXPECT_EQ(limiter(ch).holdB, limiterThreshold(ch)) << ch;
        EXPECT_NEAR(limiter(ch).limiterGain, 1.0, 1e-14) << ch;
    }
}

TEST_F(LimiterTest, AConstantPeakAboveTheThresholdIsBroughtDownToIt) {
    p_.OutSwitchB3 = 1.0;
    p_.b3_output_mix = 2.0;
    ChannelValues v = quiet();
    v[BAND3L] = 0.9;
    // The detector goes by magnitude, so a negative sample gets the same gain as a positive one
    // and keeps its sign in the mix.
    v[BAND3R] = -0.9;
    for (int32_t n = 0; n < 2000; ++n) runFrame(v);
    const double t = p_.b3_limiter_threshold;
    EXPECT_NEAR(limiter(BAND3L).limiterGain, t / 0.9, 1e-12);
    EXPECT_NEAR(limiter(BAND3R).limiterGain, t / 0.9, 1e-12);
    // The mix level comes after the limiter, so the output may stand above the threshold: 0.9 is
    // brought down to 0.316 and then doubled to 0.632.
    EXPECT_NEAR(mix_.left, 2.0 * t, 1e-12);
    EXPECT_NEAR(mix_.right, -2.0 * t, 1e-12);
}

struct SoloCase {
    int32_t band;  // 0 for band 1
    double sign;
};

void PrintTo(const SoloCase& c, std::ostream* os) {
    *os << "band " << c.band + 1 << " alone, polarity " << c.sign;
}

class OutputSwitchSolo : public LimiterTest, public ::testing::WithParamInterface<SoloCase> {};

// Band 1's clipper far above the signal leaves its samples as they are.
TEST_P(OutputSwitchSolo, GivesTheBandInItsMixPolarity) {
    double* switches[BANDS] = {&p_.OutSwitchB1, &p_.OutSwitchB2, &p_.OutSwitchB3,
                               &p_.OutSwitchB4, &p_.OutSwitchB5};
    *switches[GetParam().band] = 1.0;
    // At 0.1 the cubic term of the clipper is then about 1.5e-23 of the sample, far less than a
    // double can resolve.
    p_.b1_limiter_threshold = 1e10;
    for (int32_t n = 0; n < 600; ++n) {
        ChannelValues v;
        for (int32_t ch = 0; ch < BAND_CHANNELS; ++ch) {
            // Each channel has its own frequency, so taking the wrong channel shows. The amplitude
            // of 0.1 keeps the limiters of bands 2 to 5 at a gain of 1.
            v[static_cast<size_t>(ch)] = 0.1 * std::sin(0.01 * n * (ch + 1));
        }
        runFrame(v);
    }
    // Left channels have odd numbers: band index 1 gives channels 1 and 2, index 4 gives 7 and 8.
    // Band 1 uses its one channel for both sides.
    const int32_t left = GetParam().band == 0 ? BAND1 : 2 * GetParam().band - 1;
    const int32_t right = GetParam().band == 0 ? BAND1 : left + 1;
    EXPECT_NEAR(mix_.left, GetParam().sign * readEntry(left), 1e-15);
    EXPECT_NEAR(mix_.right, GetParam().sign * readEntry(right), 1e-15);
    // Without this, the two checks above would also pass on plain silence.
    EXPECT_GT(std::fabs(mix_.left), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Bands, OutputSwitchSolo,
                         ::testing::Values(SoloCase{0, 1.0}, SoloCase{1, -1.0}, SoloCase{2, 1.0},
                                           SoloCase{3, -1.0}, SoloCase{4, 1.0}));

TEST_F(LimiterTest, AllSwitchesOffGiveExactSilenceWhileTheLimitersRunOn) {
    ChannelValues loud;
    loud.fill(0.9);
    for (int32_t n = 0; n < 300; ++n) {
        runFrame(loud);
        ASSERT_EQ(mix_.left, 0.0);
        ASSERT_EQ(mix_.right, 0.0);
    }
    // The switches act on the mix alone. The limiters go on tracking the signal, so a band that is
    // switched on later starts with its gain already reduced.
    EXPECT_EQ(limiter(BAND4L).holdA, 0.9);
    EXPECT_LT(limiter(BAND4L).limiterGain, 1.0);
}

}  // namespace
}  // namespace vambrix
