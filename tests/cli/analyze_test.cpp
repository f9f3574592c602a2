// End to end: the loudness table of `analyze` and `process`, and the
// preset list.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "renderer_fixture.h"
#include "render/presets.h"

namespace vambrix::tools::test {
namespace {

// Runs the program on generated audio and checks the loudness figures, notes and exit codes it
// gives back. A test writes its input into the fixture's folder, calls runVambrix, and searches
// the captured text, taking figures out of the JSON with jsonNumberAfter. The calibration sine is
// the input whose right answer is known beforehand. The tests of `process` that check an output's
// figures measure the written file again with `analyze` and hold the reported output row against
// that.
constexpr int CALIBRATION_RATE = 48000;
constexpr int64_t CALIBRATION_FRAMES = 20 * CALIBRATION_RATE;
constexpr double CALIBRATION_DBFS = -23.0;
constexpr double CALIBRATION_HZ = 1000.0;
constexpr double LOUDNESS_TOLERANCE_LU = 0.1;

// The loudness standard's own calibration: a stereo 1 kHz sine at -23 dBFS
// in each channel reads -23.0 LUFS.
void writeCalibrationSine(const std::string& file) {
    // -23 dBFS becomes a peak amplitude of 10^(-23/20), about 0.0708 of full scale. Float samples
    // store that without 16-bit rounding.
    writeAudio(file, {CALIBRATION_RATE, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                      stereoSine(CALIBRATION_FRAMES, CALIBRATION_RATE, CALIBRATION_HZ,
                                 std::pow(10.0, CALIBRATION_DBFS / 20.0))});
}

// The number after `"key": ` in a JSON text.
double jsonNumberAfter(const std::string& json, const std::string& key, size_t from = 0) {
    // Takes the first match at or after `from`, so the offset of a row's label picks that row's
    // figure and skips the rows before it.
    const size_t at = json.find("\"" + key + "\": ", from);
    // A missing key gives NAN, which fails any EXPECT_NEAR, so a renamed key can't pass unnoticed.
    if (at == std::string::npos) return NAN;
    // The 4 covers the two quotes, the colon and the space: for integrated_lufs the number starts
    // 15 + 4 = 19 characters after the opening quote. A null there reads as 0.0, since strtod
    // finds no number to convert.
    return std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

TEST_F(RendererTest, CalibrationSineReadsMinus23Lufs) {
    writeCalibrationSine(path("sine.wav"));
    const RunResult json = runVambrix({"analyze", path("sine.wav"), "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.errorText;
    EXPECT_NEAR(jsonNumberAfter(json.outputText, "integrated_lufs"), CALIBRATION_DBFS,
                LOUDNESS_TOLERANCE_LU);
    // The level never changes over the 20 seconds, so the range between quiet and loud passages is
    // nil.
    EXPECT_NEAR(jsonNumberAfter(json.outputText, "loudness_range_lu"), 0.0, LOUDNESS_TOLERANCE_LU);
    EXPECT_NEAR(jsonNumberAfter(json.outputText, "sample_peak_dbfs"), CALIBRATION_DBFS, 0.01);

    const RunResult table = runVambrix({"analyze", path("sine.wav")});
    EXPECT_NE(table.outputText.find("-23.0 LUFS"), std::string::npos) << table.outputText;
}

// process measures its input and output with the same meter.
TEST_F(RendererTest, ProcessReportsInputAndOutputLoudness) {
    writeCalibrationSine(path("sine.wav"));
    const RunResult run = runVambrix({"process", path("sine.wav"), path("out.wav"), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    // The input's row is printed first. A search from the start of the text therefore finds the
    // input's loudness, and one from this offset finds the output's; both rely on the label
    // standing before the figures in its row.
    const size_t outputRow = run.outputText.find("\"label\": \"output\"");
    ASSERT_NE(outputRow, std::string::npos) << run.outputText;
    EXPECT_NEAR(jsonNumberAfter(run.outputText, "integrated_lufs"), CALIBRATION_DBFS,
                LOUDNESS_TOLERANCE_LU);

    const RunResult measured = runVambrix({"analyze", path("out.wav"), "--json"});
    EXPECT_NEAR(jsonNumberAfter(run.outputText, "integrated_lufs", outputRow),
                jsonNumberAfter(measured.outputText, "integrated_lufs"), LOUDNESS_TOLERANCE_LU);
}

// --quiet hides the notes and the progress bar; what --json asks for is
// printed all the same.
struct QuietCase {
    const char* name;
    // "-q" has to come first where it is given: the test looks only at the front option to decide
    // whether the run is quiet, and so the list must not be empty.
    std::vector<std::string> options;
    bool jsonPrinted;
    // False in all three cases: -q hides the table, and --json prints JSON in its place.
    bool tablePrinted;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name on a failure
// instead of the struct's raw bytes.
void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

const QuietCase QUIET_CASES[] = {
    {"Quiet", {"-q"}, false, false},
    {"QuietJson", {"-q", "--json"}, true, false},
    {"Json", {"--json"}, true, false},
};

class ProcessQuietTest : public RendererTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(ProcessQuietTest, PrintsWhatWasAskedForAndNoNotes) {
    const QuietCase& c = GetParam();
    writeCalibrationSine(path("sine.wav"));
    std::vector<std::string> args = {"process", path("sine.wav"), path("out.wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = runVambrix(args);
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const bool quiet = c.options.front() == "-q";
    // Without -q the notes may appear on standard error, so its text is held to nothing there.
    if (quiet) {
        EXPECT_EQ(run.errorText, "");
    }
    // The two searches tell the forms apart by case: the JSON key is lower case, while the table
    // writes the unit as " LUFS".
    EXPECT_EQ(run.outputText.find("\"integrated_lufs\"") != std::string::npos, c.jsonPrinted)
        << run.outputText;
    EXPECT_EQ(run.outputText.find(" LUFS") != std::string::npos, c.tablePrinted)
        << run.outputText;
}

INSTANTIATE_TEST_SUITE_P(Process, ProcessQuietTest, ::testing::ValuesIn(QUIET_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// Driven past full scale: integer outputs hold at full scale, say how many
// samples they held, and report the loudness of what the file holds; a
// float output keeps the overs.
struct ClippingCase {
    const char* name;
    const char* bits;
    // Stands for two results at once: the note about clipped samples appears, and the output's
    // peak stays at full scale.
    bool clips;
};

void PrintTo(const ClippingCase& c, std::ostream* os) { *os << c.name; }

const ClippingCase CLIPPING_CASES[] = {
    {"SixteenBits", "16", true},
    {"TwentyFourBits", "24", true},
    {"Float", "32f", false},
};

class ProcessClippingTest : public RendererTest,
                            public ::testing::WithParamInterface<ClippingCase> {};

TEST_P(ProcessClippingTest, ClippedSamplesAreCountedAndTheOutputRowIsWhatWasWritten) {
    const ClippingCase& c = GetParam();
    constexpr double PEAK_TOLERANCE_DB = 0.01;
    const std::string settings = path("hot.in");
    // The added lines raise the gain and the final threshold on top of the default preset. The
    // newline in front keeps the first of them on its own line even if the preset's text doesn't
    // end with one.
    writeText(settings, readText(defaultPresetPath()) + "\nFinalGain = 12\nfinal_threshold = 6\n");
    writeAudio(path("in.wav"), {CALIBRATION_RATE, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                programSignal(2 * CALIBRATION_RATE, 2)});
    const RunResult run = runVambrix({"process", path("in.wav"), path("out.wav"), "--settings",
                                      settings, "--bits", c.bits, "--ceiling", "off", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;

    const std::string noteEnd = " samples clipped at full scale\n";
    // The note's start and end are searched for separately because the count of samples between
    // them isn't fixed by the test.
    const size_t note = run.errorText.find("vambrix: " + path("out.wav") + ": ");
    EXPECT_EQ(note != std::string::npos, c.clips) << run.errorText;
    EXPECT_EQ(run.errorText.find(noteEnd) != std::string::npos, c.clips) << run.errorText;

    const size_t outputRow = run.outputText.find("\"label\": \"output\"");
    ASSERT_NE(outputRow, std::string::npos) << run.outputText;
    const double reportedPeak = jsonNumberAfter(run.outputText, "sample_peak_dbfs", outputRow);
    const RunResult measured = runVambrix({"analyze", path("out.wav"), "--json"});
    // Reading the file back shows that the reported peak belongs to the samples after clipping, as
    // stored, and not to the signal before it.
    EXPECT_NEAR(reportedPeak, jsonNumberAfter(measured.outputText, "sample_peak_dbfs"),
                PEAK_TOLERANCE_DB);
    // Integer samples can't exceed 0 dBFS: 32767/32768 is about -0.0003 dB, under the 0.01 limit.
    // The float file has to read above it, which also proves that the settings really drive the
    // signal past full scale.
    EXPECT_EQ(reportedPeak > PEAK_TOLERANCE_DB, !c.clips) << reportedPeak;
}

INSTANTIATE_TEST_SUITE_P(Process, ProcessClippingTest, ::testing::ValuesIn(CLIPPING_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(RendererTest, AnalyzeReportsABadFileAndMeasuresTheRest) {
    writeCalibrationSine(path("sine.wav"));
    writeText(path("notes.txt"), "not audio\n");
    // The bad file goes first, so a row for sine.wav shows that the run went on after the error.
    // The exit code is still 1.
    const RunResult run = runVambrix({"analyze", path("notes.txt"), path("sine.wav")});
    EXPECT_EQ(run.exitCode, 1);
    // rfind from position 0 can match only at the start, so this asks whether the error text
    // begins with the message.
    EXPECT_EQ(run.errorText.rfind("vambrix: error: " + path("notes.txt") + ": ", 0), 0u)
        << run.errorText;
    EXPECT_NE(run.outputText.find("sine.wav"), std::string::npos);
}

// Less than one 400 ms gating block has peaks but no loudness.
TEST_F(RendererTest, FileTooShortToMeasureSaysSo) {
    // 44100 / 4 = 11025 frames last 250 ms, short of one block. 997 Hz shares no factor with the
    // rate, so the samples fall on ever new phases and some land very near the crest, which the
    // peak check below needs.
    writeAudio(path("short.wav"), {44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                   stereoSine(44100 / 4, 44100, 997.0, 0.5)});
    const RunResult table = runVambrix({"analyze", path("short.wav")});
    ASSERT_EQ(table.exitCode, 0) << table.errorText;
    EXPECT_NE(table.outputText.find("too short to measure"), std::string::npos)
        << table.outputText;
    // Loudness without a single block would come out as minus infinity; neither that nor any other
    // "inf" may reach the table.
    EXPECT_EQ(table.outputText.find("inf"), std::string::npos) << table.outputText;
    const RunResult json = runVambrix({"analyze", path("short.wav"), "--json"});
    EXPECT_NE(json.outputText.find("\"integrated_lufs\": null"), std::string::npos);
    EXPECT_NE(json.outputText.find("\"too_short\": true"), std::string::npos);
    // The peak is still reported: an amplitude of 0.5 is about -6.02 dBFS.
    EXPECT_NEAR(jsonNumberAfter(json.outputText, "sample_peak_dbfs"), decibels(0.5), 0.01);
}

TEST_F(RendererTest, PresetsListsEveryShippedPresetWithItsPurpose) {
    const RunResult run = runVambrix({"presets"});
    ASSERT_EQ(run.exitCode, 0);
    for (const Preset& preset : shippedPresets()) {
        // The space after the name keeps a preset from passing merely because a longer name begins
        // with its own.
        EXPECT_NE(run.outputText.find(std::string(preset.name) + " "), std::string::npos)
            << preset.name;
        EXPECT_NE(run.outputText.find(std::string(presetSummary(preset))), std::string::npos);
    }
}

}  // namespace
}  // namespace vambrix::tools::test
