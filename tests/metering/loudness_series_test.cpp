// The loudness meter over time: one reading per 100 ms step, cut at the
// steps' ends whatever the blocks it is given, as libebur128 reads them.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include <ebur128.h>
#include <gtest/gtest.h>

#include "metering/loudness.h"

namespace vambrix::tools {
namespace {

constexpr double TONE_HZ = 997.0;
// A 997 Hz sine of amplitude 0.1 in both channels reads -20.00 LUFS.
constexpr double TONE_AMPLITUDE = 0.1;
constexpr double TONE_LUFS = -20.0;

// `silentSeconds` of silence, then the tone, interleaved stereo.
std::vector<float> silenceThenTone(int rate, double silentSeconds, double seconds) {
    const auto frames = static_cast<size_t>(seconds * rate);
    const auto silent = static_cast<size_t>(silentSeconds * rate);
    std::vector<float> samples(frames * 2, 0.0f);
    for (size_t i = silent; i < frames; ++i) {
        const double t = static_cast<double>(i - silent) / rate;
        samples[2 * i] = samples[2 * i + 1] =
            static_cast<float>(TONE_AMPLITUDE * std::sin(2.0 * std::numbers::pi * TONE_HZ * t));
    }
    return samples;
}

struct SeriesCase {
    const char* name;
    int rate;
    size_t blockFrames;  // handed to the meter at a time
};

// Test names and failures show the case by its name.
void PrintTo(const SeriesCase& c, std::ostream* os) {
    *os << c.name;
}

class LoudnessSeriesTest : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(LoudnessSeriesTest, ReadsEachStepAtItsEnd) {
    const SeriesCase& c = GetParam();
    // 1 s of silence, then 4.05 s of tone: 50 whole steps.
    const std::vector<float> samples = silenceThenTone(c.rate, 1.0, 5.05);
    LoudnessSeries series;
    {
        LoudnessMeter meter(2, c.rate, Measures::IntegratedAndTruePeak, &series);
        for (size_t done = 0; done < samples.size() / 2; done += c.blockFrames)
            meter.add(samples.data() + 2 * done,
                      std::min(c.blockFrames, samples.size() / 2 - done));
        meter.figures();
    }
    EXPECT_NEAR(series.stepSeconds, 0.1, 1e-9);
    ASSERT_EQ(series.momentaryLufs.size(), 50u);
    ASSERT_EQ(series.shortTermLufs.size(), 50u);
    ASSERT_EQ(series.truePeakDbtp.size(), 50u);
    // Silence: no loudness and no peak, up to the tone's start at step 10.
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(series.momentaryLufs[i], -HUGE_VALF) << i;
        EXPECT_EQ(series.truePeakDbtp[i], -HUGE_VALF) << i;
    }
    // Momentary: 400 ms of tone from step 13 on; short-term: 3 s from 39.
    EXPECT_LT(series.momentaryLufs[12], TONE_LUFS - 1.0);
    for (size_t i = 13; i < 50; ++i) EXPECT_NEAR(series.momentaryLufs[i], TONE_LUFS, 0.02) << i;
    EXPECT_LT(series.shortTermLufs[38], TONE_LUFS - 0.1);
    for (size_t i = 39; i < 50; ++i) EXPECT_NEAR(series.shortTermLufs[i], TONE_LUFS, 0.02) << i;
    for (size_t i = 11; i < 50; ++i) EXPECT_NEAR(series.truePeakDbtp[i], TONE_LUFS, 0.1) << i;
}

INSTANTIATE_TEST_SUITE_P(Blocks, LoudnessSeriesTest,
                         ::testing::Values(SeriesCase{"one_step", 44100, 4410},
                                           SeriesCase{"across_steps", 44100, 1000},
                                           SeriesCase{"large_blocks", 44100, 16384},
                                           SeriesCase{"at_48k", 48000, 777}),
                         [](const auto& param) { return std::string(param.param.name); });

// The meter's momentary and short-term readings against libebur128's own,
// read at every step's end, on material whose level rises and falls by
// 30 dB and stops for a second: the same to within a thousandth of a LU.
TEST(LoudnessSeriesAgainstLibrary, MomentaryAndShortTermAsTheLibraryReadsThem) {
    constexpr int RATE = 48000;
    constexpr size_t STEP = RATE / 10;
    std::vector<float> samples = silenceThenTone(RATE, 0.0, 8.0);
    for (size_t i = 0; i < samples.size() / 2; ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double gain =
            t > 4.0 && t < 5.0 ? 0.0 : std::pow(10.0, -1.5 + 1.5 * std::sin(t * 2.1));
        samples[2 * i] *= static_cast<float>(gain);
        samples[2 * i + 1] *= static_cast<float>(gain * 0.5);
    }
    LoudnessSeries series;
    {
        LoudnessMeter meter(2, RATE, Measures::IntegratedAndTruePeak, &series);
        for (size_t done = 0; done < samples.size() / 2; done += 1234)
            meter.add(samples.data() + 2 * done, std::min<size_t>(1234, samples.size() / 2 - done));
        meter.figures();
    }
    ebur128_state* library = ebur128_init(2, RATE, EBUR128_MODE_M | EBUR128_MODE_S);
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(series.momentaryLufs.size(), samples.size() / 2 / STEP);
    for (size_t step = 0; step < series.momentaryLufs.size(); ++step) {
        ebur128_add_frames_float(library, samples.data() + 2 * step * STEP, STEP);
        double momentary = 0.0, shortTerm = 0.0;
        ebur128_loudness_momentary(library, &momentary);
        ebur128_loudness_shortterm(library, &shortTerm);
        if (std::isinf(momentary))
            EXPECT_EQ(series.momentaryLufs[step], static_cast<float>(momentary)) << step;
        else
            EXPECT_NEAR(series.momentaryLufs[step], momentary, 1e-3) << step;
        EXPECT_NEAR(series.shortTermLufs[step], shortTerm, 1e-3) << step;
    }
    ebur128_destroy(&library);

    // Without the steps' true peaks: the same loudness, and the whole
    // stream's true peak still in the figures.
    LoudnessSeries loudnessOnly;
    LoudnessMeter meter(2, RATE, Measures::IntegratedAndTruePeak, &loudnessOnly,
                        SeriesPeaks::None);
    meter.add(samples.data(), samples.size() / 2);
    const LoudnessFigures figures = meter.figures();
    EXPECT_EQ(loudnessOnly.momentaryLufs, series.momentaryLufs);
    EXPECT_EQ(loudnessOnly.shortTermLufs, series.shortTermLufs);
    EXPECT_TRUE(loudnessOnly.truePeakDbtp.empty());
    EXPECT_NEAR(figures.truePeakDbtp,
                *std::max_element(series.truePeakDbtp.begin(), series.truePeakDbtp.end()), 0.01);
}

}  // namespace
}  // namespace vambrix::tools
