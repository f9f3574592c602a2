// --target: the output's integrated loudness within 0.3 LU of the target,
// with the true-peak ceiling still held, on the calibration sine and on
// program material.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "renderer_fixture.h"
#include "audio_io/file_info.h"
#include "metering/loudness.h"
#include "after_engine/loudness_target.h"

namespace vambrix::tools::test {
namespace {

constexpr double REACHED_WITHIN_LU = 0.3;
constexpr double CEILING_DBTP = -1.0;
constexpr int WAV24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;

double jsonNumber(const std::string& json, const std::string& key, size_t from) {
    const size_t at = json.find("\"" + key + "\": ", from);
    if (at == std::string::npos) return NAN;
    return std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

struct TargetCase {
    const char* name;
    double targetLufs;
    std::vector<std::string> options;
    bool calibrationSine;  // else program material
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

const TargetCase TARGET_CASES[] = {
    {"SineToMinus16", -16.0, {}, true},
    {"SineToMinus23WithoutCeiling", -23.0, {"--ceiling", "off"}, true},
    {"ProgramToMinus16", -16.0, {}, false},
    {"ProgramToMinus14", -14.0, {}, false},
    // Far louder than the preset gives: the ceiling is driven hard.
    {"ProgramToMinus9", -9.0, {}, false},
    {"ProgramToMinus9Stream", -9.0, {"--preset", "stream"}, false},
    {"ProgramToMinus14Speech16Bits", -14.0, {"--preset", "speech", "--bits", "16"}, false},
};

// A ceiling driven hard gives back a fraction of each dB of gain: the
// search still lands within the tolerance in a few measurements.
TEST(GainSearch, LandsOnTheTargetThroughACeilingThatTakesLoudnessOff) {
    for (const double giveBack : {1.0, 0.6, 0.3, 0.1}) {
        const auto loudnessWith = [giveBack](double gainDb) {
            return -20.0 + (gainDb < 2.0 ? gainDb : 2.0 + giveBack * (gainDb - 2.0));
        };
        constexpr double TARGET = -14.0;
        GainSearch search(correctedGainDb(0.0, -20.0, TARGET));
        int measurements = 0;
        while (std::abs(loudnessWith(search.gainDb()) - TARGET) > TARGET_TOLERANCE_LU &&
               measurements < 6) {
            search.measured(loudnessWith(search.gainDb()), TARGET);
            ++measurements;
        }
        EXPECT_NEAR(loudnessWith(search.gainDb()), TARGET, TARGET_TOLERANCE_LU) << giveBack;
    }
}

// Driven harder, the ceiling flattens the voices while the gain lifts the
// pauses into the gating: the loudness peaks at -14.4 LUFS, then falls. The
// search stops once more gain brought no more loudness and keeps the
// measured gain that came closest, not a guess beyond it.
TEST(GainSearch, StopsAtTheClosestMeasuredGainWhereTheTargetIsOutOfReach) {
    const auto loudnessWith = [](double gainDb) {
        return -14.4 - 0.05 * (gainDb - 6.0) * (gainDb - 6.0);
    };
    constexpr double TARGET = -14.0;
    GainSearch search(correctedGainDb(0.0, -16.2, TARGET));
    std::vector<double> measuredGains;
    while (!search.outOfReach() && measuredGains.size() < 6) {
        measuredGains.push_back(search.gainDb());
        search.measured(loudnessWith(search.gainDb()), TARGET);
    }
    EXPECT_TRUE(search.outOfReach());
    EXPECT_NE(std::find(measuredGains.begin(), measuredGains.end(), search.bestGainDb()),
              measuredGains.end());
    for (const double gain : measuredGains)
        EXPECT_LE(std::abs(loudnessWith(search.bestGainDb()) - TARGET),
                  std::abs(loudnessWith(gain) - TARGET));
    EXPECT_EQ(search.bestLufs(), loudnessWith(search.bestGainDb()));
    EXPECT_LT(search.bestLufs(), -14.4 + 0.1) << "got close to the loudest there is";
}

class TargetTest : public RendererTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetTest, ReachesTheTargetWithTheCeilingHeld) {
    const TargetCase& c = GetParam();
    constexpr int RATE = 48000;
    // The calibration sine: 997 Hz at 0.1 in both channels, -20 LUFS.
    const std::vector<float> input = c.calibrationSine ? stereoSine(4 * RATE, RATE, 997.0, 0.1)
                                                       : programSignal(6 * RATE, STEREO);
    writeAudio(path("in.wav"), {RATE, STEREO, WAV24, input});
    std::vector<std::string> args = {"process", path("in.wav"), path("out.wav"), "--target",
                                     std::to_string(c.targetLufs), "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = runVambrix(args);
    ASSERT_EQ(run.exitCode, 0) << run.errorText;

    const LoudnessFigures written = measureFile(path("out.wav"));
    EXPECT_NEAR(written.integratedLufs, c.targetLufs, REACHED_WITHIN_LU);
    if (c.options.empty() || c.options[0] != "--ceiling") {
        EXPECT_LE(written.truePeakDbtp, CEILING_DBTP);
    }
    const size_t output = run.outputText.find("\"label\": \"output\"");
    ASSERT_NE(output, std::string::npos) << run.outputText;
    EXPECT_NEAR(jsonNumber(run.outputText, "integrated_lufs", output), written.integratedLufs,
                0.01);
    EXPECT_EQ(jsonNumber(run.outputText, "target_lufs", output), c.targetLufs);
    EXPECT_TRUE(std::isfinite(jsonNumber(run.outputText, "target_gain_db", output)));
}

INSTANTIATE_TEST_SUITE_P(Process, TargetTest, ::testing::ValuesIn(TARGET_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(RendererTest, TheTableShowsTheTargetAndItsGain) {
    writeAudio(path("in.wav"), {44100, STEREO, WAV24, programSignal(3 * 44100, STEREO)});
    const RunResult run =
        runVambrix({"process", path("in.wav"), path("out.wav"), "--target", "-16"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_NE(run.outputText.find("target -16.0 LUFS, gain "), std::string::npos)
        << run.outputText;
}

// From a pipe into a pipe: the same file as from and to files, and the
// temporary file of the passes is gone afterwards.
TEST_F(RendererTest, TargetWorksFromAPipeIntoAPipeAndLeavesNothing) {
    writeAudio(path("in.wav"), {44100, STEREO, WAV24, programSignal(3 * 44100, STEREO)});
    ASSERT_EQ(runVambrix({"process", path("in.wav"), path("direct.wav"), "--target", "-16", "-q"})
                  .exitCode,
              0);
    std::filesystem::create_directory(path("tmp"));
    const std::string command = "cat '" + path("in.wav") + "' | TMPDIR='" + path("tmp") +
                                "' timeout 60 '" + VAMBRIX_BINARY +
                                "' process - - --format wav --target -16 -q > '" +
                                path("piped.wav") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(readAudio(path("piped.wav")).samples, readAudio(path("direct.wav")).samples);
    EXPECT_TRUE(std::filesystem::is_empty(path("tmp")));
}

// Silence cannot be measured: no gain, a warning, and the file written.
TEST_F(RendererTest, SilenceGetsNoTargetGain) {
    writeAudio(path("in.wav"), {44100, STEREO, WAV24, std::vector<float>(2 * 44100 * STEREO)});
    writeText(path("mute.in"), "OutSwitchB1 = 0\n");
    const RunResult run = runVambrix({"process", path("in.wav"), path("out.wav"), "--target",
                                      "-16", "--settings", path("mute.in"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_NE(run.errorText.find("too short or too quiet to measure"), std::string::npos)
        << run.errorText;
    EXPECT_EQ(readAudio(path("out.wav")).frames(), 2 * 44100);
}

}  // namespace
}  // namespace vambrix::tools::test
