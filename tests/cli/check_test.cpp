// End to end: `vambrix check` reads a settings file as the engine will and
// warns about what looks like a mistake; `process` gives the same warnings.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include "renderer_fixture.h"
#include "render/presets.h"
#include "cli/settings_report.h"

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
    {"DecimalComma",
     BANDS_ON + "AGC_release = 0,3\n",
     {"line 6: AGC_release = 0,3: a decimal comma; the engine reads the number only up to the "
      "comma, 0 (write a point: 0.3)"},
     {"AGC_release", "0 dB/s"}},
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
    if (c.warnings.empty()) {
        EXPECT_EQ(run.exitCode, 0) << run.errorText;
        EXPECT_EQ(run.errorText, "");
    } else {
        EXPECT_EQ(run.exitCode, 3) << run.errorText;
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

// Settings under which the engine cannot compute its output are found by
// running it, before any audio of the user's: check names the counts, and
// process says the same before it renders.
TEST_F(RendererTest, CheckRunsTheEngineToFindSettingsItCannotComputeWith) {
    writeAudio(path("in.wav"), {44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, programSignal(44100, 2)});
    for (const char* line : {"FinalGain = 1000", "in_drive = 3100"}) {
        SCOPED_TRACE(line);
        writeText(path("s.in"), readText(defaultPresetPath()) + line + "\n");
        const RunResult run = runVambrix({"check", path("s.in")});
        EXPECT_EQ(run.exitCode, 3);
        const std::string says = "vambrix: warning: " + path("s.in") +
                                 ": run over 6 s of generated program material, the engine "
                                 "could not compute ";
        EXPECT_EQ(run.errorText.rfind(says, 0), 0u) << run.errorText;
        EXPECT_NE(run.errorText.find("settings values far out of range\n"), std::string::npos)
            << run.errorText;
        const RunResult render = runVambrix(
            {"process", path("in.wav"), path("out.wav"), "--settings", path("s.in"), "-q"});
        EXPECT_EQ(render.errorText.rfind(run.errorText, 0), 0u) << render.errorText;
    }
}

// What the console shows before it applies a file: each warning with its
// key and line, the lines counted over comment lines too.
TEST(SettingsCheckText, WarningsCarryTheirKeyAndLine) {
    const std::string text = "# my settings\nOutSwitchB1 = 1\n\n# AGC\nAGC_release = 0,5\n"
                             "b2_detect_time = -0.1\nFinalGian = 2\n";
    const SettingsCheck check = checkSettingsText(text, defaultEngineParams());
    ASSERT_EQ(check.warnings.size(), 3u);
    const std::pair<std::string, int> expected[] = {
        {"AGC_release", 5}, {"b2_detect_time", 6}, {"FinalGian", 7}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(check.warnings[i].key, expected[i].first);
        EXPECT_EQ(check.warnings[i].line, expected[i].second) << check.warnings[i].text;
        EXPECT_EQ(check.warnings[i].text.find('\n'), std::string::npos);
    }
}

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
