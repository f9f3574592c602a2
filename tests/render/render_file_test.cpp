// End to end: the vambrix program on files the tests write themselves.
// Formats, settings, the status page and the paths that must fail.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include "renderer_fixture.h"
#include "settings/status_page.h"

namespace vambrix::tools::test {
namespace {

// Two seconds span the engine's first periodic settings refresh (frame
// 44102), so every render below has refreshed once on its own.
constexpr int64_t TEST_FRAMES = 2 * 44100;
constexpr int ENGINE_RATE = 44100;
constexpr double SILENCE_RMS = 1e-3;
constexpr int STEREO = 2;
constexpr int WAV16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int WAV_FLOAT = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// The stream exactly as processBlock gives it on the file's frames: the engine alone: no resampling, no alignment, no pre-roll, no ceiling.
const std::vector<std::string> RAW_STREAM = {"--no-resample", "--keep-latency", "--preroll", "0",
                                             "--ceiling", "off"};

AudioData programAudio(int channels, int fileFormat, int rate = ENGINE_RATE,
                       int64_t frames = TEST_FRAMES) {
    return {rate, channels, fileFormat, programSignal(frames, channels)};
}

std::vector<std::string> withArgs(std::vector<std::string> args,
                                  const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

double largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double largest = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max(largest, std::fabs(static_cast<double>(a[i]) - b[i]));
    return largest;
}

int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// ---------------------------------------------------------------------------
// Formats: the output is a file of the input's kind, as long as the input,
// and in raw mode carries what the engine gives on the same frames.

struct FormatCase {
    const char* name;
    const char* extension;
    int fileFormat;
    int channels;
    double tolerance;  // largest difference from the engine; < 0: lossy, not compared
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

constexpr double LSB16 = 1.0 / 32768, LSB24 = 1.0 / 8388608;
constexpr double DITHERED_STEPS = 2.0;  // rounding plus up to one step of dither
constexpr double ROUNDED_STEPS = 1.0;
constexpr double LOSSY = -1.0;
constexpr double FLOAT_PRECISION = 1e-6;  // 32-bit integers hold more than a float

const FormatCase FORMAT_CASES[] = {
    // Float in and out: the raw stream of processBlock, sample for sample.
    {"StereoWavFloat", ".wav", WAV_FLOAT, 2, 0.0},
    {"MonoWavFloat", ".wav", WAV_FLOAT, 1, 0.0},
    {"MonoWav16", ".wav", WAV16, 1, DITHERED_STEPS* LSB16},
    {"StereoFlac16", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, DITHERED_STEPS* LSB16},
    {"MonoFlac24", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, ROUNDED_STEPS* LSB24},
    {"StereoAiff24", ".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, ROUNDED_STEPS* LSB24},
    {"StereoOgg", ".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, LOSSY},
    // The .wav family: extensible and 64-bit headers stay what they are.
    {"StereoWavex32", ".wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 2, FLOAT_PRECISION},
    {"MonoRf64_24", ".wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 1, ROUNDED_STEPS* LSB24},
};

class RenderFormatTest : public RendererTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(RenderFormatTest, KeepsKindAndLengthAndCarriesTheEngineOutput) {
    const FormatCase& c = GetParam();
    const std::string in = path(std::string("in") + c.extension);
    const std::string out = path(std::string("out") + c.extension);
    writeAudio(in, programAudio(c.channels, c.fileFormat));

    const RunResult run = runVambrix(withArgs({"process", in, out}, RAW_STREAM));
    ASSERT_EQ(run.exitCode, 0) << run.errorText;

    const AudioData input = readAudio(in);
    const AudioData output = readAudio(out);
    EXPECT_EQ(output.fileFormat, c.fileFormat);
    EXPECT_EQ(output.channels, c.channels);
    EXPECT_EQ(output.sampleRate, ENGINE_RATE);
    EXPECT_EQ(output.frames(), input.frames());
    EXPECT_GT(rms(output.samples), SILENCE_RMS);
    if (c.tolerance >= 0.0) {
        const std::vector<float> expected = engineReference(input, defaultPresetPath());
        EXPECT_LE(largestDifference(output.samples, expected), c.tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RenderFormatTest, ::testing::ValuesIn(FORMAT_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// --format, --bits and the output's extension choose another kind.
struct ConversionCase {
    const char* name;
    int inputFormat;
    const char* outputName;
    std::vector<std::string> options;
    int expectedFormat;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

const ConversionCase CONVERSION_CASES[] = {
    {"FormatFlacKeepsSixteenBits",
     WAV16,
     "out.flac",
     {"--format", "flac"},
     SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"ExtensionChoosesTheContainer",
     SF_FORMAT_WAV | SF_FORMAT_PCM_24,
     "out.aiff",
     {},
     SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
    {"FloatToFlacBecomes24Bits", WAV_FLOAT, "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    {"BitsOnly", WAV16, "out.wav", {"--bits", "32f"}, WAV_FLOAT},
    {"FormatAndBits",
     WAV16,
     "out.bin",
     {"--format", "aiff", "--bits", "24"},
     SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
    {"OggFromWav", WAV16, "out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"BitsKeepTheExtensibleHeader",
     SF_FORMAT_WAVEX | SF_FORMAT_PCM_32,
     "out.wav",
     {"--bits", "16"},
     SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
    {"EightBitsBecomeSixteen", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, "out.wav", {}, WAV16},
    {"CompandedBecomesSixteen", SF_FORMAT_WAV | SF_FORMAT_ULAW, "out.wav", {}, WAV16},
    {"FormatWavKeepsTheExtensibleHeader",
     SF_FORMAT_WAVEX | SF_FORMAT_PCM_24,
     "out.wav",
     {"--format", "wav"},
     SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
};

class RenderConversionTest : public RendererTest,
                             public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(RenderConversionTest, WritesTheRequestedFormat) {
    const ConversionCase& c = GetParam();
    writeAudio(path("in.wav"), programAudio(STEREO, c.inputFormat));
    const RunResult run =
        runVambrix(withArgs({"process", path("in.wav"), path(c.outputName), "-q"}, c.options));
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const AudioData output = readAudio(path(c.outputName));
    EXPECT_EQ(output.fileFormat, c.expectedFormat);
    EXPECT_EQ(output.frames(), TEST_FRAMES);
}

INSTANTIATE_TEST_SUITE_P(Formats, RenderConversionTest, ::testing::ValuesIn(CONVERSION_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------
// Settings, presets, the status page and what is printed.

TEST_F(RendererTest, SettingsFileIsAppliedAsTheEngineReadsIt) {
    const std::string in = path("in.wav"), out = path("out.wav"), settings = path("loud.in");
    writeAudio(in, programAudio(STEREO, WAV_FLOAT));
    writeText(settings, readText(defaultPresetPath()) + "\nFinalGain = -9\nb2_threshold = -30\n");

    const RunResult run =
        runVambrix(withArgs({"process", in, out, "--settings", settings}, RAW_STREAM));
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_EQ(run.errorText.find("built-in preset"), std::string::npos);

    const AudioData input = readAudio(in);
    const std::vector<float> rendered = readAudio(out).samples;
    EXPECT_EQ(rendered, engineReference(input, settings));
    EXPECT_NE(rendered, engineReference(input, defaultPresetPath()));
}

// A single sample far beyond full scale, as a corrupt value from a decoder
// gives, enters the engine as 0: the render, pre-roll and ceiling
// included, is that of the same music with the sample at 0.
TEST_F(RendererTest, AHugeInputSampleRendersAsIfItWereZero) {
    AudioData zeroed = programAudio(STEREO, WAV_FLOAT);
    zeroed.samples[2 * 5000] = 0.0f;
    AudioData spiked = zeroed;
    spiked.samples[2 * 5000] = 1e30f;
    writeAudio(path("zeroed.wav"), zeroed);
    writeAudio(path("spiked.wav"), spiked);
    for (const char* name : {"zeroed", "spiked"}) {
        const RunResult run = runVambrix({"process", path(std::string(name) + ".wav"),
                                          path(std::string(name) + "-out.wav"), "-q"});
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
    }
    const std::vector<float> rendered = readAudio(path("spiked-out.wav")).samples;
    EXPECT_EQ(rendered, readAudio(path("zeroed-out.wav")).samples);
    EXPECT_GT(rms(rendered.data(), rendered.size()), 0.05);
}

// A named preset lies under the settings file: keys the file holds win.
TEST_F(RendererTest, SettingsFileOverridesANamedPreset) {
    const std::string in = path("in.wav"), out = path("out.wav"), settings = path("one.in");
    writeAudio(in, programAudio(STEREO, WAV_FLOAT));
    writeText(settings, "FinalGain = -9\n");
    const RunResult run = runVambrix(
        withArgs({"process", in, out, "--preset", "speech", "--settings", settings}, RAW_STREAM));
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_EQ(run.errorText, "");
    EXPECT_EQ(readAudio(out).samples,
              engineReference(readAudio(in), settings, "", presetPath("speech")));
}

// Alone, a settings file starts from the engine's own defaults, as in a
// plug-in, where the bands are switched off: the renderer says so.
TEST_F(RendererTest, SettingsFileThatLeavesTheBandsOffIsWarnedOf) {
    const std::string in = path("in.wav"), settings = path("one.in");
    writeAudio(in, programAudio(STEREO, WAV16));
    writeText(settings, "FinalGain = -9\n");
    const RunResult run =
        runVambrix({"process", in, path("out.wav"), "--settings", settings, "-q"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.errorText.find(settings + ": every output switch is 0"), std::string::npos)
        << run.errorText;
}

TEST_F(RendererTest, WithoutSettingsNamesTheBuiltInPresetAndNothingElseOnStderr) {
    const std::string in = path("in.wav");
    writeAudio(in, programAudio(STEREO, WAV16));
    const RunResult run = runVambrix({"process", in, path("out.wav")});
    ASSERT_EQ(run.exitCode, 0);
    // Standard error is not a terminal here: no progress bar either.
    EXPECT_EQ(run.errorText, "vambrix: no --settings given, using the built-in preset 'default'\n");
    EXPECT_NE(run.outputText.find("LUFS"), std::string::npos) << run.outputText;

    const RunResult quiet = runVambrix({"process", in, path("quiet.wav"), "--quiet"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.errorText + quiet.outputText, "");
}

TEST_F(RendererTest, StatusPageIsWrittenOnlyWhenAsked) {
    const std::string in = path("in.wav");
    writeAudio(in, programAudio(STEREO, WAV_FLOAT));
    ASSERT_EQ(runVambrix(withArgs({"process", in, path("quiet.wav")}, RAW_STREAM)).exitCode, 0);
    for (const std::string& name : folderEntries())
        EXPECT_EQ(name.find(".html"), std::string::npos) << name;

    const std::string page = path("status.html"), expectedPage = path("expected.html");
    ASSERT_EQ(runVambrix(withArgs({"process", in, path("out.wav"), "--status", page}, RAW_STREAM))
                  .exitCode,
              0);
    engineReference(readAudio(in), defaultPresetPath(), expectedPage);
    EngineView noCompression{};
    noCompression.agcGain = 1.0;
    EXPECT_EQ(readText(page), readText(expectedPage));
    EXPECT_NE(readText(page), statusPageText(noCompression))
        << "the page must be rewritten while the file is processed";
}

// ---------------------------------------------------------------------------
// Bad input: one line naming the file, the exit code, and no output left
// behind under any name.

struct ErrorCase {
    const char* name;
    const char* input;  // made by `prepare`
    const char* output;
    const char* namedFile;  // the file the error line names
    int exitCode;
    void (*prepare)(const std::string& inputPath);
    std::vector<std::string> options = {};
    const char* settingsFile = nullptr;  // given with --settings, not made
    const char* statusPage = nullptr;    // given with --status
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

void prepareNothing(const std::string&) {}
void prepareText(const std::string& p) { writeText(p, "these are notes, not audio\n"); }
void prepareStereo(const std::string& p) { writeAudio(p, programAudio(STEREO, WAV16)); }
void prepareThreeChannels(const std::string& p) { writeAudio(p, programAudio(3, WAV16)); }
// Beside the input: a pipe nobody writes, and a link to a device that
// never ends.
void prepareStereoBesideAPipe(const std::string& p) {
    prepareStereo(p);
    ASSERT_EQ(mkfifo((std::filesystem::path(p).parent_path() / "fifo").c_str(), 0600), 0);
}
void prepareStereoBesideADevice(const std::string& p) {
    prepareStereo(p);
    std::filesystem::create_symlink("/dev/zero", std::filesystem::path(p).parent_path() / "zero");
}
void prepareEmpty(const std::string& p) {
    writeAudio(p, programAudio(STEREO, WAV16, ENGINE_RATE, 0));
}

const ErrorCase ERROR_CASES[] = {
    {"MissingInput", "absent.wav", "out.wav", "absent.wav", 1, prepareNothing},
    {"NotAudio", "notes.wav", "out.wav", "notes.wav", 1, prepareText},
    {"ZeroLength", "empty.wav", "out.wav", "empty.wav", 1, prepareEmpty},
    {"ThreeChannels", "three.wav", "out.wav", "three.wav", 2, prepareThreeChannels},
    {"OutputFolderMissing", "in.wav", "no-such-folder/out.wav", "no-such-folder/out.wav", 1,
     prepareStereo},
    {"OutputIsAFolder", "in.wav", "sub", "sub", 1, prepareStereo},
    {"OutputIsTheInput", "in.wav", "in.wav", "in.wav", 1, prepareStereo},
    {"SettingsMissing", "in.wav", "out.wav", "absent.in", 1, prepareStereo, {}, "absent.in"},
    {"StatusPageFolderMissing",
     "in.wav",
     "out.wav",
     "absent/status.html",
     1,
     prepareStereo,
     {},
     nullptr,
     "absent/status.html"},
    {"SettingsIsAFolder", "in.wav", "out.wav", "sub", 1, prepareStereo, {}, "sub"},
    {"StatusPageIsAFolder", "in.wav", "out.wav", "sub", 1, prepareStereo, {}, nullptr, "sub"},
    {"SettingsIsAPipe", "in.wav", "out.wav", "fifo", 1, prepareStereoBesideAPipe, {}, "fifo"},
    {"SettingsIsADevice", "in.wav", "out.wav", "zero", 1, prepareStereoBesideADevice, {}, "zero"},
    {"StatusPageIsAPipe", "in.wav", "out.wav", "fifo", 1, prepareStereoBesideAPipe, {}, nullptr,
     "fifo"},
    {"StatusPageIsADevice", "in.wav", "out.wav", "zero", 1, prepareStereoBesideADevice, {},
     nullptr, "zero"},
    // The status page is not made for a render that never starts.
    {"NoStatusPageForAMissingInput",
     "absent.wav",
     "out.wav",
     "absent.wav",
     1,
     prepareNothing,
     {},
     nullptr,
     "status.html"},
    {"EndingContradictsFormat", "in.wav", "x.wav", "x.wav", 2, prepareStereo, {"--format", "flac"}},
    {"UnknownEndingWithoutFormat", "in.wav", "o.xyz", "o.xyz", 2, prepareStereo},
    {"FlacCannotHoldFloat", "in.wav", "out.flac", "out.flac", 2, prepareStereo, {"--bits", "32f"}},
    {"OggHasNoBitDepth", "in.wav", "out.ogg", "out.ogg", 2, prepareStereo, {"--bits", "16"}},
    {"Mp3HasNoBitDepth", "in.wav", "out.mp3", "out.mp3", 2, prepareStereo, {"--bits", "24"}},
    {"QualityOfALosslessOutput", "in.wav", "out.flac", "out.flac", 2, prepareStereo,
     {"--quality", "5"}},
    {"BitrateOfVorbis", "in.wav", "out.ogg", "out.ogg", 2, prepareStereo, {"--bitrate", "128"}},
    {"Mp3BitrateOutOfRange", "in.wav", "out.mp3", "out.mp3", 2, prepareStereo,
     {"--bitrate", "500"}},
    {"OpusNameWithOggFormat", "in.wav", "out.opus", "out.opus", 2, prepareStereo,
     {"--format", "ogg"}},
    // Audio of a kind it cannot write, whatever --format asks for.
    {"M4aName", "in.wav", "out.m4a", "out.m4a", 2, prepareStereo},
    {"AacNameWithMp3Format", "in.wav", "out.aac", "out.aac", 2, prepareStereo,
     {"--format", "mp3"}},
};

class RenderErrorTest : public RendererTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(RenderErrorTest, OneLineNamingTheFileAndNothingWritten) {
    const ErrorCase& c = GetParam();
    std::filesystem::create_directory(path("sub"));
    c.prepare(path(c.input));
    const std::string inputBefore = readText(path(c.input));
    const std::vector<std::string> before = folderEntries();
    std::vector<std::string> args = {"process", path(c.input), path(c.output)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (c.settingsFile != nullptr) args.insert(args.end(), {"--settings", path(c.settingsFile)});
    if (c.statusPage != nullptr) args.insert(args.end(), {"--status", path(c.statusPage)});

    const RunResult run = runVambrix(args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(lineCount(run.errorText), 1) << run.errorText;
    EXPECT_NE(run.errorText.find(path(c.namedFile) + ": "), std::string::npos) << run.errorText;
    EXPECT_EQ(folderEntries(), before) << "an output or a temporary file was left behind";
    EXPECT_TRUE(folderEntries("sub").empty());
    EXPECT_EQ(readText(path(c.input)), inputBefore);
}

INSTANTIATE_TEST_SUITE_P(BadInput, RenderErrorTest, ::testing::ValuesIn(ERROR_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// A name it cannot write is answered with what it can.
TEST_F(RendererTest, AnOutputNameItCannotWriteListsWhatItCan) {
    writeAudio(path("in.wav"), programAudio(STEREO, WAV16));
    for (const char* name : {"out.m4a", "out.xyz"}) {
        const RunResult run = runVambrix({"process", path("in.wav"), path(name)});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.errorText.find("it writes .wav, .flac, .aiff, .aif, .ogg, .oga, .mp3 and "
                                     ".opus"),
                  std::string::npos)
            << run.errorText;
    }
}

// ---------------------------------------------------------------------------
// --mono: one channel, the mean of the processed left and right, measured
// as a one-channel file; mono input comes out as it does without it.

TEST_F(RendererTest, MonoIsTheMeanOfTheProcessedChannels) {
    AudioData stereo = programAudio(STEREO, WAV_FLOAT);
    // Left and right far apart, so that one channel alone would show.
    for (size_t i = 0; i < stereo.samples.size(); i += 2) stereo.samples[i + 1] *= 0.25f;
    writeAudio(path("in.wav"), stereo);
    const std::vector<std::string> render = {"--ceiling", "off", "--bits", "32f", "-q"};
    ASSERT_EQ(runVambrix(withArgs({"process", path("in.wav"), path("both.wav")}, render)).exitCode, 0);
    const RunResult run =
        runVambrix(withArgs({"process", path("in.wav"), path("mono.wav"), "--mono", "--json"}, render));
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const AudioData both = readAudio(path("both.wav"));
    const AudioData mono = readAudio(path("mono.wav"));
    ASSERT_EQ(mono.channels, 1);
    ASSERT_EQ(mono.frames(), both.frames());
    size_t differing = 0;
    for (int64_t i = 0; i < mono.frames(); ++i) {
        const auto n = static_cast<size_t>(i);
        if (mono.samples[n] != 0.5f * (both.samples[2 * n] + both.samples[2 * n + 1])) ++differing;
    }
    EXPECT_EQ(differing, 0u);
    // Its loudness is the one-channel file's, not a dual-mono reading.
    const RunResult measured = runVambrix({"analyze", path("mono.wav"), "--json"});
    const auto integrated = [](std::string json, const std::string& after) {
        std::erase_if(json, [](unsigned char c) { return std::isspace(c) != 0; });
        const std::string key = "\"integrated_lufs\":";
        const size_t at = json.find(key, json.find(after));
        return at == std::string::npos ? std::string() : json.substr(at, json.find(',', at) - at);
    };
    const std::string figure = integrated(measured.outputText, "\"file\":");
    ASSERT_NE(figure, "") << measured.outputText;
    EXPECT_EQ(integrated(run.outputText, "\"label\":\"output\""), figure)
        << run.outputText << measured.outputText;

    writeAudio(path("one.wav"), programAudio(1, WAV_FLOAT));
    ASSERT_EQ(runVambrix(withArgs({"process", path("one.wav"), path("a.wav")}, render)).exitCode, 0);
    ASSERT_EQ(runVambrix(withArgs({"process", path("one.wav"), path("b.wav"), "--mono"}, render))
                  .exitCode,
              0);
    EXPECT_EQ(readAudio(path("a.wav")).samples, readAudio(path("b.wav")).samples);
}

}  // namespace
}  // namespace vambrix::tools::test
