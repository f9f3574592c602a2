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

// Curves of the loudness through a ceiling against the gain, on which a
// target is out of reach. On every one, past +60 dB the noise floor itself
// is squared off at the ceiling and reads up to 1 LU louder: a search that
// walks out there finds "more loudness" at a ruinous gain.
struct OutOfReachCase {
    const char* name;
    double targetLufs;
    double (*loudnessWith)(double gainDb);
    double untouchedDb;  // the highest gain that leaves the ceiling untouched
};

void PrintTo(const OutOfReachCase& c, std::ostream* os) { *os << c.name; }

constexpr double ABSURD_FROM_DB = 60.0;

double squaredOffFloor(double gainDb) {
    return std::clamp((gainDb - ABSURD_FROM_DB) / 40.0, 0.0, 1.0);
}

// Unit slope up to the ceiling at +3 dB, a short knee, then next to flat.
double sharpKnee(double gainDb) {
    const double lufs = gainDb <= 3.0   ? -13.1 + gainDb
                        : gainDb <= 6.0 ? -10.1 + 0.15 * (gainDb - 3.0)
                                        : -9.65 + 0.0005 * (gainDb - 6.0);
    return lufs + squaredOffFloor(gainDb);
}

// Speech: past +6 dB the lifted room tone pulls the gated loudness down.
double fallsPastItsLoudest(double gainDb) {
    return -14.4 - 0.05 * (gainDb - 6.0) * (gainDb - 6.0) + squaredOffFloor(gainDb);
}

// A long stretch where each dB still buys a little (0.06 LU), so the slope
// promises the target far off, then flat.
double gentleThenFlat(double gainDb) {
    const double lufs = gainDb <= 4.0 ? -20.0 + gainDb : -16.0 + 0.06 * (std::min(gainDb, 16.0) - 4.0);
    return lufs + squaredOffFloor(gainDb);
}

const OutOfReachCase OUT_OF_REACH_CASES[] = {
    {"SharpKnee", -7.0, sharpKnee, 0.0},
    // The first guess (+13 dB) is past the knee already: only a turn back
    // below it finds the least gain.
    {"SharpKneeFirstGuessPastIt", 0.0, sharpKnee, 0.0},
    {"FallsPastItsLoudest", -14.0, fallsPastItsLoudest, 0.0},
    {"GentleThenFlat", -12.0, gentleThenFlat, 0.0},
};

class GainSearchOutOfReach : public ::testing::TestWithParam<OutOfReachCase> {};

// The search stops climbing once a dB buys next to nothing, and turns back
// to the least gain that is as loud as the loudest (within 0.1 LU), found
// in the six measurements a render allows; it never measures out where
// only the floor gets louder.
TEST_P(GainSearchOutOfReach, SettlesOnTheLeastGainThatGivesTheMostLoudness) {
    const OutOfReachCase& c = GetParam();
    constexpr int PASSES = 6;
    // Where the loudness stops rising: the least gain within 0.1 LU of the
    // most there is short of the absurd.
    double loudest = -INFINITY;
    for (double g = c.untouchedDb; g < ABSURD_FROM_DB; g += 0.01)
        loudest = std::max(loudest, c.loudnessWith(g));
    double kneeDb = c.untouchedDb;
    while (c.loudnessWith(kneeDb) < loudest - GainSearch::LOUDEST_TOLERANCE_LU) kneeDb += 0.01;

    GainSearch search(correctedGainDb(0.0, c.loudnessWith(0.0), c.targetLufs));
    search.belowCeiling(c.untouchedDb, c.loudnessWith(c.untouchedDb));
    std::vector<double> measuredGains;
    while (!search.settled() && measuredGains.size() < PASSES) {
        measuredGains.push_back(search.gainDb());
        search.measured(c.loudnessWith(search.gainDb()), c.targetLufs);
    }
    EXPECT_TRUE(search.outOfReach());
    for (const double gain : measuredGains) EXPECT_LT(gain, ABSURD_FROM_DB);
    EXPECT_NEAR(search.bestGainDb(), kneeDb, 1.5);
    EXPECT_EQ(search.bestLufs(), c.loudnessWith(search.bestGainDb()));
    EXPECT_GE(search.bestLufs(), loudest - 0.15);
}

INSTANTIATE_TEST_SUITE_P(Curves, GainSearchOutOfReach, ::testing::ValuesIn(OUT_OF_REACH_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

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
