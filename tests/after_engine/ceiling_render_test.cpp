// The true-peak ceiling in `vambrix process`: what is written stays under
// it as libebur128 and ffmpeg's ebur128 read it, at any rate and sample
// format, and so does a clipped, bright signal through the ceiling alone;
// below it the file is the one written without it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "renderer_fixture.h"
#include "audio_io/file_info.h"
#include "after_engine/stage_chain.h"
#include "metering/loudness.h"

namespace vambrix::tools::test {
namespace {

// The ceiling the process runs are expected to hold when no --ceiling is given, and the one handed
// to OutputStages directly. The loudness figures are in dBTP and compare with it as it stands;
// ffmpeg's are linear, so it is converted for them.
constexpr double CEILING_DBTP = -1.0;
constexpr int WAV24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;

// The highest true peak, linear, that ffmpeg's ebur128 filter reads in
// the file (its per-frame figures, three decimals).
double ffmpegTruePeak(const std::string& file) {
    // The figures go to standard output through file=-, while ffmpeg's own messages are dropped.
    // The timeout ends a hung ffmpeg, and -nostdin keeps it off the test's input. The single
    // quotes keep a path with spaces in one piece.
    const std::string command = "timeout 60 ffmpeg -nostdin -nostats -hide_banner -i '" + file +
                                "' -af ebur128=peak=true:metadata=1,ametadata=mode=print:file=- "
                                "-f null - 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return NAN;
    // Stays NAN when no figure is read, so that callers can tell a missing ffmpeg from a real
    // peak.
    double highest = NAN;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text = line;
        // The key is matched without its channel number, so the figures of both channels count:
        // "true_peaks_ch1=0.891" gives 0.891.
        const size_t key = text.find("true_peaks_ch");
        if (key == std::string::npos) continue;
        const double peak = std::strtod(text.c_str() + text.find('=', key) + 1, nullptr);
        // The first figure has to replace the NAN outright, since std::max(NAN, peak) gives NAN
        // back.
        highest = std::isnan(highest) ? peak : std::max(highest, peak);
    }
    ::pclose(pipe);
    return highest;
}

struct CeilingCase {
    const char* name;
    int rate;
    const char* bits;
};

// GoogleTest finds this by argument type and prints the case's name in a failure instead of the
// struct's bytes.
void PrintTo(const CeilingCase& c, std::ostream* os) { *os << c.name; }

const CeilingCase CEILING_CASES[] = {
    {"Rate44100Bits16", 44100, "16"}, {"Rate44100Bits24", 44100, "24"},
    {"Rate44100Float", 44100, "32f"}, {"Rate48000Bits16", 48000, "16"},
    {"Rate48000Bits24", 48000, "24"}, {"Rate48000Float", 48000, "32f"},
    {"Rate96000Bits16", 96000, "16"}, {"Rate96000Bits24", 96000, "24"},
    {"Rate96000Float", 96000, "32f"},
};

class CeilingRenderTest : public RendererTest, public ::testing::WithParamInterface<CeilingCase> {};

// The stream preset is the hottest: without the ceiling its true peaks go
// well over the ceiling on this material.
TEST_P(CeilingRenderTest, TheHottestPresetStaysUnderTheCeiling) {
    const CeilingCase& c = GetParam();
    writeAudio(path("in.wav"), {c.rate, STEREO, WAV24, brightProgram(c.rate, 3.0)});
    const RunResult run = runVambrix({"process", path("in.wav"), path("out.wav"), "--preset",
                                      "stream", "--bits", c.bits, "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const LoudnessFigures figures = measureFile(path("out.wav"));
    EXPECT_LE(figures.truePeakDbtp, CEILING_DBTP);
    // Together with the check above, the peak must read between -1.2 and -1.0 dBTP.
    EXPECT_GT(figures.truePeakDbtp, CEILING_DBTP - 0.2) << "limited, not turned down";
    const double ffmpegPeak = ffmpegTruePeak(path("out.wav"));
    ASSERT_FALSE(std::isnan(ffmpegPeak)) << "ffmpeg read nothing";
    // -1 dBTP is 0.89125 linear. With ffmpeg's three decimals, 0.891 passes and 0.892 fails.
    EXPECT_LE(ffmpegPeak, std::pow(10.0, CEILING_DBTP / 20.0));

    // The control run: the same input and preset with the ceiling off must read above -0.75 dBTP,
    // or the checks above would prove nothing. It is written as float, which can hold peaks over
    // full scale that an integer format would cut off.
    const RunResult unlimited = runVambrix({"process", path("in.wav"), path("off.wav"),
                                            "--preset", "stream", "--bits", "32f", "--ceiling",
                                            "off", "-q"});
    ASSERT_EQ(unlimited.exitCode, 0) << unlimited.errorText;
    EXPECT_GT(measureFile(path("off.wav")).truePeakDbtp, CEILING_DBTP + 0.25)
        << "the material must need the ceiling";
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Process, CeilingRenderTest, ::testing::ValuesIn(CEILING_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// Hard-clipped material with most of its energy high up, where the
// meters' interpolators and the ceiling's differ most: a sine sweeping up
// to 45 % of the rate, clipped 12 dB over full scale, and clipped bright
// noise, switched abruptly every 0.1 s (a switch is a step across the
// whole band), the channels in and out of phase; 20 ms fades at the ends.
std::vector<float> clippedBrightSignal(int rate) {
    constexpr double SECONDS = 2.0;
    const auto frames = static_cast<int64_t>(SECONDS * rate);
    const double top = 0.45 * rate, bottom = 2000.0;
    std::vector<float> samples;
    uint32_t state = 5u;
    double previous = 0.0;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The phase is the integral of a frequency rising evenly from bottom to top over SECONDS.
        // Multiplying the momentary frequency by t instead would sweep twice as far, past half the
        // rate.
        const double phase =
            2.0 * std::numbers::pi * (bottom * t + (top - bottom) * t * t / (2.0 * SECONDS));
        // The factor 4 is the 12 dB of overdrive; the clamp squares the sine off, and 0.99 keeps
        // the samples themselves just inside full scale.
        const double sweep = 0.99 * std::clamp(4.0 * std::sin(phase), -1.0, 1.0);
        // The unsigned product wraps modulo 2^32 by definition, and the seed is fixed, so each run
        // gets the same noise.
        state = state * 1664525u + 1013904223u;
        const double white = static_cast<int32_t>(state) / 2147483648.0;
        // The difference of neighbouring samples cancels at 0 Hz and doubles at half the rate,
        // which tilts the white noise towards the top.
        const double noise = std::clamp(3.0 * (white - previous), -0.99, 0.99);
        previous = white;
        // At 48000 Hz the fade covers 960 frames: 0 at the first frame, 1 from frame 960, and back
        // to 0 at the last.
        const double fade = std::min({1.0, static_cast<double>(i) / (0.02 * rate),
                                      static_cast<double>(frames - 1 - i) / (0.02 * rate)});
        const double left = (i / (rate / 10)) % 2 == 0 ? sweep : noise;
        // The right channel changes every 0.2 s, half as often as the left: it is the inverted
        // left for two of the left's blocks, then the sweep for two, which is in phase while the
        // left also has the sweep and unrelated while it has the noise.
        const double right = (i / (rate / 5)) % 2 == 0 ? -left : sweep;
        samples.push_back(static_cast<float>(fade * left));
        samples.push_back(static_cast<float>(fade * right));
    }
    return samples;
}

class ClippedBrightSignalTest : public RendererTest, public ::testing::WithParamInterface<int> {};

TEST_P(ClippedBrightSignalTest, StaysUnderTheCeilingAsBothMetersReadIt) {
    const int rate = GetParam();
    const std::vector<float> in = clippedBrightSignal(rate);
    OutputStages stages(STEREO, rate, std::nullopt, CEILING_DBTP);
    std::vector<float> out;
    // The count is in frames, not samples.
    stages.push(in.data(), in.size() / STEREO, out);
    stages.finish(out);
    // Checked after finish, when the output is complete: the stages must neither drop frames nor
    // add a delay's worth.
    ASSERT_EQ(out.size(), in.size());
    writeAudio(path("in.wav"), {rate, STEREO, SF_FORMAT_WAV | SF_FORMAT_FLOAT, in});
    ASSERT_GT(measureFile(path("in.wav")).truePeakDbtp, CEILING_DBTP + 3.0)
        << "the signal must need the ceiling";
    writeAudio(path("out.wav"), {rate, STEREO, SF_FORMAT_WAV | SF_FORMAT_FLOAT, out});
    const double peak = measureFile(path("out.wav")).truePeakDbtp;
    EXPECT_LE(peak, CEILING_DBTP);
    EXPECT_GT(peak, CEILING_DBTP - 0.3) << "limited, not turned down";
    const double ffmpegPeak = ffmpegTruePeak(path("out.wav"));
    ASSERT_FALSE(std::isnan(ffmpegPeak)) << "ffmpeg read nothing";
    EXPECT_LE(ffmpegPeak, std::pow(10.0, CEILING_DBTP / 20.0));
}

INSTANTIATE_TEST_SUITE_P(Rates, ClippedBrightSignalTest, ::testing::Values(44100, 48000, 96000));

// Settings whose output stays well under the ceiling: the file is the one
// written without it, sample for sample, dither and all.
TEST_F(RendererTest, BelowTheCeilingTheOutputIsTheOneWithoutIt) {
    // The leading newline keeps the added key from running into the last token of the preset's
    // text, as tokens are split at white space.
    writeText(path("low.in"), readText(defaultPresetPath()) + "\nfinal_threshold = -6\n");
    writeAudio(path("in.wav"), {48000, STEREO, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                programSignal(2 * 48000, STEREO)});
    for (const std::string bits : {"16", "32f"}) {
        const std::vector<std::string> common = {"--settings", path("low.in"), "--preset",
                                                 "default", "--bits", bits, "-q"};
        std::vector<std::string> with = {"process", path("in.wav"), path("with.wav")};
        std::vector<std::string> without = {"process", path("in.wav"), path("without.wav"),
                                            "--ceiling", "off"};
        with.insert(with.end(), common.begin(), common.end());
        without.insert(without.end(), common.begin(), common.end());
        ASSERT_EQ(runVambrix(with).exitCode, 0);
        ASSERT_EQ(runVambrix(without).exitCode, 0);
        const AudioData limited = readAudio(path("with.wav"));
        // Guards the premise: the render must stay at least 1 dB under the ceiling, or a
        // difference would be legitimate.
        ASSERT_LT(measureFile(path("without.wav")).truePeakDbtp, CEILING_DBTP - 1.0);
        // Compared exactly, so even a tiny gain change by an idle ceiling fails.
        EXPECT_EQ(limited.samples, readAudio(path("without.wav")).samples) << bits;
    }
}

TEST_F(RendererTest, ACeilingOfItsOwnIsHeld) {
    writeAudio(path("in.wav"), {44100, STEREO, WAV24, brightProgram(44100, 2.0)});
    const RunResult run = runVambrix(
        {"process", path("in.wav"), path("out.wav"), "--ceiling", "-3.5", "--bits", "24", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const double peak = measureFile(path("out.wav")).truePeakDbtp;
    EXPECT_LE(peak, -3.5);
    // The window from -3.7 to -3.5 also fails a run that ignored the option and kept a -1 dBTP
    // ceiling.
    EXPECT_GT(peak, -3.7);
}

TEST_F(RendererTest, ABadCeilingOrTargetIsAUsageError) {
    writeAudio(path("in.wav"), {44100, STEREO, WAV24, programSignal(4410, STEREO)});
    // "nan" is a number to strtod, and "-14dB" starts with one, so both must be refused although a
    // plain conversion would accept them.
    for (const std::vector<std::string>& option :
         std::vector<std::vector<std::string>>{{"--ceiling", "1"},
                                               {"--ceiling", "loud"},
                                               {"--ceiling", "nan"},
                                               {"--target", "-80"},
                                               {"--target", "-14dB"}}) {
        std::vector<std::string> args = {"process", path("in.wav"), path("out.wav")};
        args.insert(args.end(), option.begin(), option.end());
        const RunResult run = runVambrix(args);
        EXPECT_EQ(run.exitCode, 2) << option[0] << " " << option[1];
        // rfind from position 0 can only match at the start, so this asks for the message's
        // prefix.
        EXPECT_EQ(run.errorText.rfind("vambrix: error: ", 0), 0u) << run.errorText;
        EXPECT_EQ(std::count(run.errorText.begin(), run.errorText.end(), '\n'), 1)
            << run.errorText;
        // Checked after each run, so a refused option must not leave even an empty output file.
        EXPECT_TRUE(folderEntries().size() == 1) << "only the input";
    }
}

}  // namespace
}  // namespace vambrix::tools::test
