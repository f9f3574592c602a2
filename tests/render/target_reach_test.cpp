// --target on the demo signal, whose loudness under the -1 dBTP ceiling
// stops rising at about -9.6 LUFS: a target beyond gets the least gain
// that gives that loudness, not a gain that crushes the quiet passages
// into the ceiling, and a warning with the loudness and the gain; a
// target in reach lands on it without one.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "renderer_fixture.h"
#include "after_engine/stage_chain.h"
#include "metering/loudness.h"
#include "render/demo_signal.h"

namespace vambrix::tools::test {
namespace {

constexpr int RATE = 44100;
constexpr int STEREO = 2;
constexpr int WAV16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr double CEILING_DBTP = -1.0;

double jsonNumber(const std::string& json, const std::string& key, size_t from) {
    const size_t at = json.find("\"" + key + "\": ", from);
    if (at == std::string::npos) return NAN;
    return std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

// With one decimal, as the warning gives it; with its sign.
std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}
std::string signedOneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f", value);
    return text;
}

// The integrated loudness of `audio` through a gain and the ceiling.
double loudnessThrough(const AudioData& audio, double gainDb, double ceilingDbtp) {
    OutputStages stages(audio.channels, audio.sampleRate, gainDb, ceilingDbtp);
    std::vector<float> out;
    stages.push(audio.samples.data(), static_cast<size_t>(audio.frames()), out);
    stages.finish(out);
    LoudnessMeter meter(audio.channels, audio.sampleRate, Measures::Integrated);
    meter.add(out.data(), out.size() / static_cast<size_t>(audio.channels));
    return meter.integratedLufs();
}

// The ceiling a file was last encoded under (a lossy file's is lowered
// while its decoded peak is over), as the notes give it.
double lastCeilingDbtp(const std::string& notes) {
    const std::string under = "encoded again under a ";
    const size_t at = notes.rfind(under);
    return at == std::string::npos ? CEILING_DBTP
                                   : std::strtod(notes.c_str() + at + under.size(), nullptr);
}

struct ReachCase {
    const char* name;
    const char* output;
    double targetLufs;
    bool inReach;
};

void PrintTo(const ReachCase& c, std::ostream* os) { *os << c.name; }

const ReachCase REACH_CASES[] = {
    {"Minus7Wav", "out.wav", -7.0, false},
    // The first guess, +10 dB, is past where the loudness stops rising.
    {"ZeroWav", "out.wav", 0.0, false},
    // Decoded, then encoded again under a lowered ceiling, each encoding's
    // gain found anew.
    {"Minus7Mp3", "out.mp3", -7.0, false},
    {"Minus11WavInReach", "out.wav", -11.0, true},
};

class TargetReachTest : public RendererTest, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(TargetReachTest, GainStopsWhereMoreGainAddsNoLoudness) {
    const ReachCase& c = GetParam();
    writeAudio(path("in.wav"), {RATE, STEREO, WAV16, demoSignal(6 * RATE, RATE)});
    const RunResult run = runVambrix({"process", path("in.wav"), path(c.output), "--target",
                                      oneDecimal(c.targetLufs), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const size_t output = run.outputText.find("\"label\": \"output\"");
    ASSERT_NE(output, std::string::npos) << run.outputText;
    const double lufs = jsonNumber(run.outputText, "integrated_lufs", output);
    const double gainDb = jsonNumber(run.outputText, "target_gain_db", output);
    const bool lossy = std::string(c.output).ends_with(".mp3");
    const double ceilingDbtp = lastCeilingDbtp(run.errorText);

    if (c.inReach) {
        EXPECT_NEAR(lufs, c.targetLufs, 0.05);
        EXPECT_GE(jsonNumber(run.outputText, "target_measuring_passes", output), 1.0);
        EXPECT_EQ(run.errorText.find("warning"), std::string::npos) << run.errorText;
        return;
    }
    // Against the engine's own output through the same gain and the ceiling
    // it was written under: 6 dB more would have bought next to nothing,
    // 3 dB less would have been clearly quieter.
    ASSERT_EQ(runVambrix({"process", path("in.wav"), path("engine.wav"), "--ceiling", "off",
                          "--bits", "32f", "-q"})
                  .exitCode,
              0);
    const AudioData engine = readAudio(path("engine.wav"));
    const double used = loudnessThrough(engine, gainDb, ceilingDbtp);
    EXPECT_LT(loudnessThrough(engine, gainDb + 6.0, ceilingDbtp) - used, 0.2) << gainDb;
    EXPECT_LT(loudnessThrough(engine, gainDb - 3.0, ceilingDbtp), used - 0.1) << gainDb;

    // The warning gives the ceiling (a lossy file's lowered one), the
    // loudness (the table's, to its rounding) and the gain used.
    const std::string start = "vambrix: warning: " + path("in.wav") + ": --target " +
                              oneDecimal(c.targetLufs) + " is out of reach: the ";
    const size_t at = run.errorText.find(start);
    ASSERT_NE(at, std::string::npos) << run.errorText;
    const char* text = run.errorText.c_str();
    char* end = nullptr;
    EXPECT_EQ(std::strtod(text + at + start.size(), &end), ceilingDbtp);
    const auto following = [&](size_t length) {
        return run.errorText.substr(static_cast<size_t>(end - text), length);
    };
    const std::string held = " dBTP ceiling holds the output at ";
    ASSERT_EQ(following(held.size()), held) << run.errorText;
    EXPECT_NEAR(std::strtod(end + held.size(), &end), lufs, 0.06) << run.errorText;
    const std::string rest = std::string(" LUFS") + (lossy ? " decoded" : "") +
                             ", which more gain does not raise; the gain used is " +
                             signedOneDecimal(gainDb) + " dB\n";
    EXPECT_EQ(following(rest.size()), rest) << run.errorText;
}

INSTANTIATE_TEST_SUITE_P(Process, TargetReachTest, ::testing::ValuesIn(REACH_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vambrix::tools::test
