// End to end: `vambrix check` reads a settings file as the engine will and
// warns about what looks like a mistake; `process` gives the same warnings.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include "renderer_fixture.h"
#include "render/presets.h"

namespace vambrix::tools::test {
namespace {

// The default preset's switches, so that only the line under test warns.
const std::string BANDS_ON =
    "OutSwitchB1 = 1\nOutSwitchB2 = 1\nOutSwitchB3 = 1\nOutSwitchB4 = 1\nOutSwitchB5 = 1\n";

struct CheckCase {
    const char* name;
    std::string text;
    std::vector<std::string> warnings;  // each found in standard error
    std::vector<std::string> settings;  // each found in standard output
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

const CheckCase CHECK_CASES[] = {
    {"WrongCase", BANDS_ON + "finalgain = 3\n", {"'finalgain' is not a key", "'FinalGain'?"}, {}},
    {"Transposed", BANDS_ON + "FinalGian = 3\n", {"'FinalGian' is not a key", "'FinalGain'?"}, {}},
    {"LetterDropped",
     BANDS_ON + "b1_relase = 2\n",
     {"'b1_relase' is not a key", "'b1_release'?"},
     {}},
    {"UnknownWordWithAValue", BANDS_ON + "loudness = 4\n", {"'loudness' is followed by"}, {}},
    {"AllSwitchesOff", "FinalGain = -9\n", {"every output switch is 0"}, {"FinalGain", "-9 dB"}},
    {"NegativeTime",
     BANDS_ON + "b2_detect_time = -0.1\n",
     {"b2_detect_time = -0.1: a negative time"},
     {"-0.1 s"}},
    {"LookaheadBeyondItsLine",
     BANDS_ON + "detectorlookahead3 = 5000\n",
     {"detectorlookahead3 = 5000: look-aheads are held between 0 and 2200"},
     {"detectorlookahead3", "2200 frames"}},
    {"SeparatorLeftOut",
     BANDS_ON + "FinalGain 6 and more\n",
     {"'FinalGain' is followed by the number '6'"},
     {}},
    {"ValuesInTheFilesUnits",
     BANDS_ON + "b1_release = 0.5\nAGC_release = 0.3\nCompressor1Hold = 300\n",
     {},
     {"b1_release", "0.5 s", "AGC_release", "0.3 dB/s", "Compressor1Hold", "300 frames"}},
    // Keys beyond the part of the file the engine reads are lost.
    {"LongerThanTheEngineReads",
     BANDS_ON + std::string(70000, '#') + "\nFinalGain = -6\n",
     {"the file holds 70096 bytes; the engine reads only the first 65536 and ignores the rest"},
     {}},
    // A byte order mark at the start is skipped, as the engine skips it.
    {"AByteOrderMarkAtTheStart", "\xEF\xBB\xBF" "FinalGain = -6\n" + BANDS_ON, {}, {"FinalGain", "-6 dB"}},
    // Comment lines speak of keys and values in plain words.
    {"CommentsAreNotChecked", BANDS_ON + "# a key = value line; coupling: all bands\n", {}, {}},
};

class CheckTest : public RendererTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckTest, SaysWhatTheFileSetsAndWarnsOfMistakes) {
    const CheckCase& c = GetParam();
    writeText(path("s.in"), c.text);
    const RunResult run = runVambrix({"check", path("s.in")});
    EXPECT_EQ(run.exitCode, 0) << run.errorText;
    if (c.warnings.empty()) {
        EXPECT_EQ(run.errorText, "");
    } else {
        EXPECT_EQ(run.errorText.rfind("vambrix: warning: " + path("s.in") + ": ", 0), 0u);
    }
    for (const std::string& warning : c.warnings)
        EXPECT_NE(run.errorText.find(warning), std::string::npos) << run.errorText;
    for (const std::string& setting : c.settings)
        EXPECT_NE(run.outputText.find(setting), std::string::npos) << run.outputText;

    // The render warns alike, before its notes.
    writeAudio(path("in.wav"),
               {44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, programSignal(4410, 2)});
    const RunResult render =
        runVambrix({"process", path("in.wav"), path("out.wav"), "--settings", path("s.in"), "-q"});
    EXPECT_EQ(render.exitCode, 0) << render.errorText;
    EXPECT_EQ(render.errorText, run.errorText);
}

INSTANTIATE_TEST_SUITE_P(Check, CheckTest, ::testing::ValuesIn(CHECK_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(RendererTest, CheckFindsNothingWrongInAShippedPreset) {
    for (const Preset& preset : shippedPresets()) {
        const RunResult run = runVambrix({"check", presetPath(std::string(preset.name))});
        EXPECT_EQ(run.exitCode, 0) << preset.name;
        EXPECT_EQ(run.errorText, "") << preset.name;
        EXPECT_NE(run.outputText.find("73 of 73 keys set"), std::string::npos) << preset.name;
    }
}

TEST_F(RendererTest, CheckOfAFileThatCannotBeReadFails) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    for (const std::string& file : {path("absent.in"), path("fifo")}) {
        const RunResult run = runVambrix({"check", file});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errorText, "vambrix: error: " + file + ": cannot read the settings file\n");
    }
}

}  // namespace
}  // namespace vambrix::tools::test
