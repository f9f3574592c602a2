// End to end: the vambrix program on files the tests write themselves.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "renderer_fixture.h"
#include "settings/status_page.h"

namespace vambrix::tools::test {
namespace {

// Two seconds span the engine's first periodic settings refresh (frame
// 44102), so every render below has refreshed once on its own.
constexpr int64_t TEST_FRAMES = 2 * 44100;
constexpr int ENGINE_RATE = 44100;
// An output at or below this level counts as silent; 1e-3 of full scale is -60 dB.
constexpr double SILENCE_RMS = 1e-3;
constexpr int STEREO = 2;

// The default length is what carries a render past the first periodic refresh; a shorter input
// would leave that path untested.
AudioData programAudio(int channels, int fileFormat, int rate = ENGINE_RATE,
                       int64_t frames = TEST_FRAMES) {
    return {rate, channels, fileFormat, programSignal(frames, channels)};
}

// Sums in double so that long inputs lose little to rounding, and gives 0 for no samples instead
// of dividing by zero. For example, {0.5, -0.5} gives sqrt(0.5 / 2) = 0.5.
double rms(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Compares up to the end of the shorter vector, so a difference in length does not show here; the
// caller has to check the lengths itself.
double largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double largest = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max(largest, std::fabs(static_cast<double>(a[i]) - b[i]));
    return largest;
}

// Counts line ends, so a last line without its newline is not counted: "a\nb" gives 1.
int errorLineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// ---------------------------------------------------------------------------
// Formats: the output is a file of the input's kind, as long as the input,
// and carries what the engine gives on the same frames.

struct FormatCase {
    const char* name;
    const char* extension;
    // The libsndfile container and sample encoding combined in one value, compared whole with what
    // the output file reports.
    int fileFormat;
    int channels;
    double tolerance;  // largest difference from the engine; < 0: lossy, not compared
};

// One quantisation step at each depth for samples scaled to [-1, 1): 2^-15 for 16 bits and 2^-23
// for 24 bits. Two 16-bit steps allow a difference of about 0.000061.
constexpr double LSB16 = 1.0 / 32768, LSB24 = 1.0 / 8388608;
constexpr double QUANTISATION_STEPS = 2.0;  // rounding on write plus the read scale
// Negative so that the test's `tolerance >= 0.0` skips the comparison; 0.0 itself still compares
// and demands equal samples.
constexpr double LOSSY = -1.0;

const FormatCase FORMAT_CASES[] = {
    // Float in and out: the raw stream of processBlock, sample for sample.
    {"StereoWavFloat", ".wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 0.0},
    {"MonoWavFloat", ".wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 0.0},
    {"MonoWav16", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, QUANTISATION_STEPS * LSB16},
    {"StereoFlac16", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, QUANTISATION_STEPS * LSB16},
    {"MonoFlac24", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, QUANTISATION_STEPS * LSB24},
    {"StereoAiff24", ".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, QUANTISATION_STEPS * LSB24},
    {"StereoOgg", ".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, LOSSY},
};

// GoogleTest finds this by argument type and prints the case's name in messages instead of the
// bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class RenderFormatTest : public RendererTest, public ::testing::WithParamInterface<FormatCase> {};

// Runs without --settings, so the reference is computed with the default preset file: the built-in
// preset has to give the same sound as that file.
TEST_P(RenderFormatTest, KeepsKindAndLengthAndCarriesTheEngineOutput) {
    const FormatCase& c = GetParam();
    const std::string in = path(std::string("in") + c.extension);
    const std::string out = path(std::string("out") + c.extension);
    writeAudio(in, programAudio(c.channels, c.fileFormat));

    const RunResult run = runVambrix({"process", in, out});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;

    // The reference starts from the samples read back from the file, not from the generated ones,
    // since a 16-bit or 24-bit file has already rounded them and the program sees the rounded
    // values.
    const AudioData input = readAudio(in);
    const AudioData output = readAudio(out);
    EXPECT_EQ(output.fileFormat, c.fileFormat);
    EXPECT_EQ(output.channels, c.channels);
    EXPECT_EQ(output.sampleRate, ENGINE_RATE);
    EXPECT_EQ(output.frames(), input.frames());
    // For the lossy case this is the one check on the sound itself; kind, rate and length would
    // also match for a silent file.
    EXPECT_GT(rms(output.samples), SILENCE_RMS);
    if (c.tolerance >= 0.0) {
        const std::vector<float> expected = engineReference(input, defaultPresetPath());
        EXPECT_LE(largestDifference(output.samples, expected), c.tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RenderFormatTest, ::testing::ValuesIn(FORMAT_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------
// Settings, status page and the preset note.

TEST_F(RendererTest, SettingsFileIsAppliedAsTheEngineReadsIt) {
    const std::string in = path("in.wav"), out = path("out.wav"), settings = path("loud.in");
    writeAudio(in, programAudio(STEREO, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    // The newline in front keeps the first added setting on a line of its own even if the preset
    // text does not end with one. FinalGain is in decibels: -9 is a factor of about 0.355.
    writeText(settings, readText(defaultPresetPath()) + "\nFinalGain = -9\nb2_threshold = -30\n");

    const RunResult run = runVambrix({"process", in, out, "--settings", settings});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_EQ(run.errorText.find("built-in preset"), std::string::npos);

    const AudioData input = readAudio(in);
    const std::vector<float> rendered = readAudio(out).samples;
    // Exact equality is possible because input and output are both float files, with no rounding
    // on write.
    EXPECT_EQ(rendered, engineReference(input, settings));
    // Guards the check above: if the added settings had no effect on the sound, ignoring the file
    // would pass unnoticed.
    EXPECT_NE(rendered, engineReference(input, defaultPresetPath()));
}

TEST_F(RendererTest, WithoutSettingsNamesTheBuiltInPreset) {
    const std::string in = path("in.wav");
    writeAudio(in, programAudio(STEREO, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const RunResult run = runVambrix({"process", in, path("out.wav")});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errorText, "vambrix: no --settings given, using the built-in preset 'default'\n");
}

TEST_F(RendererTest, StatusPageIsWrittenOnlyWhenAsked) {
    const std::string in = path("in.wav");
    writeAudio(in, programAudio(STEREO, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    ASSERT_EQ(runVambrix({"process", in, path("quiet.wav")}).exitCode, 0);
    for (const std::string& name : folderEntries())
        EXPECT_EQ(name.find(".html"), std::string::npos) << name;

    const std::string page = path("status.html"), expectedPage = path("expected.html");
    ASSERT_EQ(runVambrix({"process", in, path("out.wav"), "--status", page}).exitCode, 0);
    // Called for the page it writes; the returned samples are not needed.
    engineReference(readAudio(in), defaultPresetPath(), expectedPage);
    const double noCompression[5] = {};
    EXPECT_EQ(readText(page), readText(expectedPage));
    // The two-second input reaches the refresh in frame 44102, so the page must have moved on from
    // the one with all five compression values at zero.
    EXPECT_NE(readText(page), statusPageText(1.0, noCompression))
        << "the page must be rewritten while the file is processed";
}

// ---------------------------------------------------------------------------
// Bad input: one line naming the file, the exit code, and no output left
// behind under any name.

struct ErrorCase {
    // One failing call of the program. File names are relative to the test's folder, and the test
    // turns them into full paths, `extraValue` included; a null `extraOption` adds no arguments.
    const char* name;
    const char* input;      // created by `prepare` unless absent
    const char* output;
    const char* namedFile;  // the file the error line names
    // In the table, 1 stands for files that are missing, unreadable, empty or cannot be written,
    // and 2 for audio with an unsupported channel count or rate.
    int exitCode;
    void (*prepare)(const std::string& inputPath);
    const char* extraOption = nullptr;
    const char* extraValue = nullptr;
};

void prepareNothing(const std::string&) {}
void prepareText(const std::string& p) { writeText(p, "these are notes, not audio\n"); }
void prepareStereo(const std::string& p) {
    writeAudio(p, programAudio(STEREO, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
}
void prepareThreeChannels(const std::string& p) {
    writeAudio(p, programAudio(3, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
}
void prepare48k(const std::string& p) {
    writeAudio(p, programAudio(STEREO, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000));
}
// A proper WAV file with no frames, so the refusal comes from its length and not from its format.
void prepareEmpty(const std::string& p) {
    writeAudio(p, programAudio(STEREO, SF_FORMAT_WAV | SF_FORMAT_PCM_16, ENGINE_RATE, 0));
}

// Apart from the fault it is named for, a case uses good input, so that the error line can be tied
// to one cause.
const ErrorCase ERROR_CASES[] = {
    {"MissingInput", "absent.wav", "out.wav", "absent.wav", 1, prepareNothing},
    {"NotAudio", "notes.wav", "out.wav", "notes.wav", 1, prepareText},
    {"ZeroLength", "empty.wav", "out.wav", "empty.wav", 1, prepareEmpty},
    {"ThreeChannels", "three.wav", "out.wav", "three.wav", 2, prepareThreeChannels},
    {"Rate48000", "rate48k.wav", "out.wav", "rate48k.wav", 2, prepare48k},
    {"OutputFolderMissing", "in.wav", "no-such-folder/out.wav", "no-such-folder/out.wav", 1,
     prepareStereo},
    {"OutputIsAFolder", "in.wav", "sub", "sub", 1, prepareStereo},
    {"SettingsMissing", "in.wav", "out.wav", "absent.in", 1, prepareStereo, "--settings",
     "absent.in"},
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class RenderErrorTest : public RendererTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(RenderErrorTest, OneLineNamingTheFileAndNothingWritten) {
    const ErrorCase& c = GetParam();
    std::filesystem::create_directory(path("sub"));
    c.prepare(path(c.input));
    // Taken after `sub` and the input are made, so that anything new in the later listing comes
    // from the program.
    const std::vector<std::string> before = folderEntries();
    std::vector<std::string> args = {"process", path(c.input), path(c.output)};
    if (c.extraOption != nullptr) args.insert(args.end(), {c.extraOption, path(c.extraValue)});

    const RunResult run = runVambrix(args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(errorLineCount(run.errorText), 1) << run.errorText;
    // The full path followed by a colon is looked for, so naming a different file, such as the
    // input when the output is at fault, fails the test.
    EXPECT_NE(run.errorText.find(path(c.namedFile) + ": "), std::string::npos) << run.errorText;
    EXPECT_EQ(folderEntries(), before) << "an output or a temporary file was left behind";
    // Looks inside `sub` as well, where a program given a folder as its output might have put a
    // file.
    EXPECT_TRUE(folderEntries("sub").empty());
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(BadInput, RenderErrorTest, ::testing::ValuesIn(ERROR_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vambrix::tools::test
