// The true-peak ceiling in `vambrix process`: what is written stays under
// it as libebur128 and ffmpeg's ebur128 read it, at any rate and sample
// format; below it the file is the one written without it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "renderer_fixture.h"
#include "audio_io/file_info.h"
#include "metering/loudness.h"

namespace vambrix::tools::test {
namespace {

constexpr double CEILING_DBTP = -1.0;
constexpr int WAV24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;

// The highest true peak, linear, that ffmpeg's ebur128 filter reads in
// the file (its per-frame figures, three decimals).
double ffmpegTruePeak(const std::string& file) {
    const std::string command = "timeout 60 ffmpeg -nostdin -nostats -hide_banner -i '" + file +
                                "' -af ebur128=peak=true:metadata=1,ametadata=mode=print:file=- "
                                "-f null - 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return NAN;
    double highest = NAN;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text = line;
        const size_t key = text.find("true_peaks_ch");
        if (key == std::string::npos) continue;
        const double peak = std::strtod(text.c_str() + text.find('=', key) + 1, nullptr);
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
    EXPECT_GT(figures.truePeakDbtp, CEILING_DBTP - 0.2) << "limited, not turned down";
    const double ffmpegPeak = ffmpegTruePeak(path("out.wav"));
    ASSERT_FALSE(std::isnan(ffmpegPeak)) << "ffmpeg read nothing";
    EXPECT_LE(ffmpegPeak, std::pow(10.0, CEILING_DBTP / 20.0));

    const RunResult unlimited = runVambrix({"process", path("in.wav"), path("off.wav"),
                                            "--preset", "stream", "--bits", "32f", "--ceiling",
                                            "off", "-q"});
    ASSERT_EQ(unlimited.exitCode, 0) << unlimited.errorText;
    EXPECT_GT(measureFile(path("off.wav")).truePeakDbtp, CEILING_DBTP + 0.25)
        << "the material must need the ceiling";
}

INSTANTIATE_TEST_SUITE_P(Process, CeilingRenderTest, ::testing::ValuesIn(CEILING_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// Settings whose output stays well under the ceiling: the file is the one
// written without it, sample for sample, dither and all.
TEST_F(RendererTest, BelowTheCeilingTheOutputIsTheOneWithoutIt) {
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
        ASSERT_LT(measureFile(path("without.wav")).truePeakDbtp, CEILING_DBTP - 1.0);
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
    EXPECT_GT(peak, -3.7);
}

TEST_F(RendererTest, ABadCeilingOrTargetIsAUsageError) {
    writeAudio(path("in.wav"), {44100, STEREO, WAV24, programSignal(4410, STEREO)});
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
        EXPECT_EQ(run.errorText.rfind("vambrix: error: ", 0), 0u) << run.errorText;
        EXPECT_EQ(std::count(run.errorText.begin(), run.errorText.end(), '\n'), 1)
            << run.errorText;
        EXPECT_TRUE(folderEntries().size() == 1) << "only the input";
    }
}

}  // namespace
}  // namespace vambrix::tools::test
