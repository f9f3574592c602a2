// The true-peak ceiling and the pieces its gain is shaped with, run
// directly: exact where nothing is limited, under the ceiling as
// libebur128 reads it where something is, and smooth on a steady tone.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "renderer_fixture.h"
#include "audio_io/file_info.h"
#include "after_engine/gain_smoothing.h"
#include "metering/loudness.h"
#include "after_engine/stage_chain.h"
#include "after_engine/true_peak_ceiling.h"

namespace vambrix::tools::test {
namespace {

constexpr int RATE = 44100;
constexpr double CEILING_DBTP = -1.0;

std::vector<double> pseudoRandomGains(size_t count) {
    std::vector<double> values(count);
    uint32_t state = 12345u;
    for (double& v : values) {
        state = state * 1664525u + 1013904223u;
        v = 0.5 + 0.5 * (state >> 8) / 16777216.0;
    }
    return values;
}

TEST(GainSmoothing, SlidingMinimumIsTheLowestOfTheWindow) {
    const std::vector<double> values = pseudoRandomGains(500);
    for (const int32_t length : {1, 3, 17, 64}) {
        SlidingMinimum minimum(length);
        for (size_t i = 0; i < values.size(); ++i) {
            const size_t first = i + 1 >= static_cast<size_t>(length) ? i + 1 - length : 0;
            const double expected =
                *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(first),
                                  values.begin() + static_cast<std::ptrdiff_t>(i + 1));
            ASSERT_EQ(minimum.push(values[i]), expected) << "length " << length << " at " << i;
        }
    }
}

// After a dip the mean and the release come back to exactly 1, so that
// what follows passes bit for bit.
TEST(GainSmoothing, AverageAndReleaseReturnToExactlyOne) {
    constexpr int32_t LENGTH = 44;
    MovingAverage average(LENGTH);
    OnePoleRelease release(0.1, RATE);
    for (const double gain : pseudoRandomGains(300)) {
        EXPECT_LT(average.push(gain), 1.0);
        release.step(gain);
    }
    double released = 0.0;
    for (int i = 0; i < 2 * RATE; ++i) released = release.step(1.0);
    EXPECT_EQ(released, 1.0);
    for (int32_t i = 0; i < LENGTH - 1; ++i) EXPECT_LT(average.push(1.0), 1.0);
    EXPECT_EQ(average.push(1.0), 1.0);
}

// Interleaved frames through the stages after the engine, delay removed.
std::vector<float> throughCeiling(const std::vector<float>& in, int channels, int rate,
                                  double ceilingDbtp = CEILING_DBTP) {
    OutputStages stages(channels, rate, std::nullopt, ceilingDbtp);
    std::vector<float> out;
    stages.push(in.data(), in.size() / static_cast<size_t>(channels), out);
    stages.finish(out);
    return out;
}

std::vector<float> scaled(std::vector<float> samples, double gain) {
    for (float& s : samples) s = static_cast<float>(s * gain);
    return samples;
}

TEST(TruePeakCeiling, BelowTheCeilingEveryFrameComesOutUnchangedAndLate) {
    const std::vector<float> in = programSignal(RATE, STEREO);  // peaks about -6 dBFS
    TruePeakCeiling ceiling(STEREO, RATE, CEILING_DBTP);
    ASSERT_GT(ceiling.latency(), 0);
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size() / STEREO; ++i)
        ceiling.step(&in[i * STEREO], &out[i * STEREO]);
    const auto delay = static_cast<size_t>(ceiling.latency()) * STEREO;
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(delay),
                            [](float s) { return s == 0.0f; }));
    EXPECT_TRUE(std::equal(in.begin(), in.end() - static_cast<std::ptrdiff_t>(delay),
                           out.begin() + static_cast<std::ptrdiff_t>(delay)));
    EXPECT_EQ(ceiling.lowestGain(), 1.0);
    EXPECT_EQ(throughCeiling(in, STEREO, RATE), in);
}

// Program material, a bright noise burst (most of its peaks between the
// samples) and a steady tone, all far over the ceiling.
std::vector<float> hotMaterial(int rate, int channels) {
    std::vector<float> samples = scaled(programSignal(rate, channels), 4.0);
    uint32_t state = 99u;
    double previous = 0.0;
    for (int64_t i = 0; i < rate / 2; ++i) {
        state = state * 1664525u + 1013904223u;
        const double white = static_cast<int32_t>(state) / 2147483648.0;
        const double bright = 1.4 * (white - previous);
        previous = white;
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<float>(c == 0 ? bright : -bright));
    }
    for (int64_t i = 0; i < rate / 2; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<float>(
                1.5 * std::sin(2.0 * std::numbers::pi * 997.0 * static_cast<double>(i) / rate)));
    return samples;
}

class CeilingRateTest : public ::testing::TestWithParam<int> {};

TEST_P(CeilingRateTest, HoldsHotMaterialUnderTheCeilingAsLibebur128ReadsIt) {
    const int rate = GetParam();
    for (const int channels : {MONO, STEREO}) {
        const std::vector<float> in = hotMaterial(rate, channels);
        const std::vector<float> out = throughCeiling(in, channels, rate);
        ASSERT_EQ(out.size(), in.size());
        LoudnessMeter meter(channels, rate);
        meter.add(out.data(), out.size() / static_cast<size_t>(channels));
        EXPECT_LE(meter.figures().truePeakDbtp, CEILING_DBTP) << channels << " channels";
        // Limited, not silenced: the ceiling takes off what is over it.
        EXPECT_GT(meter.figures().truePeakDbtp, CEILING_DBTP - 0.2);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, CeilingRateTest, ::testing::Values(44100, 48000, 96000));

// Blocks of any size, some limited in place, give what frame by frame
// gives, sample for sample.
TEST(TruePeakCeiling, BlocksGiveWhatFrameByFrameGives) {
    const std::vector<float> in = hotMaterial(RATE, STEREO);
    const size_t frames = in.size() / STEREO;
    TruePeakCeiling oneByOne(STEREO, RATE, CEILING_DBTP), inBlocks(STEREO, RATE, CEILING_DBTP);
    std::vector<float> expected(in.size());
    for (size_t i = 0; i < frames; ++i) oneByOne.step(&in[i * STEREO], &expected[i * STEREO]);
    std::vector<float> got = in;
    const size_t sizes[] = {1, 2, 3, 63, 64, 65, 1000, 7};
    for (size_t i = 0, n = 0; i < frames; ++n) {
        const size_t count = std::min(sizes[n % std::size(sizes)], frames - i);
        if (n % 2 == 0) {
            inBlocks.process(&got[i * STEREO], &got[i * STEREO], count);
        } else {
            const std::vector<float> block(&in[i * STEREO], &in[i * STEREO] + count * STEREO);
            inBlocks.process(block.data(), &got[i * STEREO], count);
        }
        i += count;
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(inBlocks.lowestGain(), oneByOne.lowestGain());
    EXPECT_LT(oneByOne.lowestGain(), 0.5);  // it limited
}

// Magnitude of one frequency in the left channel (Goertzel).
double toneLevel(const std::vector<float>& stereo, size_t first, size_t frames, double hz, int rate) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = first; i < first + frames; ++i) {
        const double s0 = stereo[i * STEREO] + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2) / (frames / 2.0);
}

// Harmonics 2 to 10 against the fundamental, in dB.
double harmonicDistortionDb(const std::vector<float>& stereo, size_t first, size_t frames,
                            double hz, int rate) {
    double harmonics = 0.0;
    for (int h = 2; h <= 10; ++h) harmonics += std::pow(toneLevel(stereo, first, frames, h * hz, rate), 2);
    return decibels(std::sqrt(harmonics) / toneLevel(stereo, first, frames, hz, rate));
}

// A 1 kHz tone 6 dB over full scale: the gain comes down within a few
// milliseconds without a click (the curve bends no more sharply than the
// limited tone itself), then stays put, adding no distortion.
TEST(TruePeakCeiling, SteadyToneGetsASmoothSteadyGain) {
    constexpr double HZ = 1000.0, AMPLITUDE = 2.0;
    const std::vector<float> in = stereoSine(RATE, RATE, HZ, AMPLITUDE);
    const std::vector<float> out = throughCeiling(in, STEREO, RATE);
    const double ceiling = std::pow(10.0, CEILING_DBTP / 20.0);
    const double step = 2.0 * std::numbers::pi * HZ / RATE;
    double sharpest = 0.0;
    for (size_t i = 2; i < out.size() / STEREO; ++i)
        sharpest = std::max(sharpest, std::abs(out[i * STEREO] - 2.0 * out[(i - 1) * STEREO] +
                                               out[(i - 2) * STEREO]));
    EXPECT_LT(sharpest, 1.05 * ceiling * step * step);
    // A whole number of periods, from a quarter of a second on.
    EXPECT_LT(harmonicDistortionDb(out, RATE / 4, RATE / 2, HZ, RATE), -100.0);
    // At the ceiling less its margin of 0.1 dB (1.2 %).
    EXPECT_NEAR(toneLevel(out, RATE / 4, RATE / 2, HZ, RATE), ceiling, 0.015 * ceiling);
}

}  // namespace
}  // namespace vambrix::tools::test
