// End to end: MP3, Opus and Vorbis outputs. Each is written at a rate its
// encoder takes, decodes to the input's length, and the loudness table
// measures it as decoded. --bitrate and --quality reach the encoder.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "renderer_fixture.h"
#include "metering/loudness.h"

namespace vambrix::tools::test {
namespace {

constexpr int STEREO = 2;
constexpr int WAV16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int MP3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
constexpr int OPUS = SF_FORMAT_OGG | SF_FORMAT_OPUS;
constexpr int VORBIS = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
constexpr double SECONDS = 3.0;

// The figures of the row labelled `label` in a --json table.
std::string rowOf(const std::string& json, const std::string& label) {
    const size_t start = json.find("\"label\": \"" + label + "\"");
    if (start == std::string::npos) return "";
    const size_t figures = json.find("\"integrated_lufs\"", start);
    // The figures alone, whatever the indentation of their nesting.
    std::string row = json.substr(figures, json.find('}', figures) - figures);
    std::erase_if(row, [](unsigned char c) { return std::isspace(c) != 0; });
    return row;
}

struct LossyCase {
    const char* name;
    int inputRate;
    const char* output;
    std::vector<std::string> options;
    int expectedFormat;
    int expectedRate;
};

void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }

const LossyCase LOSSY_CASES[] = {
    {"Mp3", 44100, "out.mp3", {}, MP3, 44100},
    {"Mp3ByFormat", 48000, "out.mp3", {"--format", "mp3"}, MP3, 48000},
    {"Mp3At96000IsWrittenAt48000", 96000, "out.mp3", {}, MP3, 48000},
    {"OpusAt44100IsWrittenAt48000", 44100, "out.opus", {}, OPUS, 48000},
    {"OpusAt22050IsWrittenAt24000", 22050, "out.opus", {"--format", "opus"}, OPUS, 24000},
    {"OpusRawStreamAt44100", 44100, "out.opus", {"--no-resample", "--keep-latency"}, OPUS, 48000},
    {"Vorbis", 44100, "out.ogg", {"--quality", "7"}, VORBIS, 44100},
};

class LossyOutputTest : public RendererTest, public ::testing::WithParamInterface<LossyCase> {};

TEST_P(LossyOutputTest, DecodesToTheInputsLengthAndIsMeasuredAsDecoded) {
    const LossyCase& c = GetParam();
    const auto frames = static_cast<int64_t>(SECONDS * c.inputRate);
    writeAudio(path("in.wav"), {c.inputRate, STEREO, WAV16, programSignal(frames, STEREO)});
    std::vector<std::string> args = {"process", path("in.wav"), path(c.output), "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = runVambrix(args);
    ASSERT_EQ(run.exitCode, 0) << run.errorText;

    const AudioData output = readAudio(path(c.output));
    EXPECT_EQ(output.fileFormat, c.expectedFormat);
    EXPECT_EQ(output.sampleRate, c.expectedRate);
    EXPECT_EQ(output.frames(), static_cast<int64_t>(SECONDS * c.expectedRate));
    const RunResult decoded = runVambrix({"analyze", path(c.output), "--json"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.errorText;
    EXPECT_EQ(rowOf(run.outputText, "output"), rowOf(decoded.outputText, path(c.output)));
    EXPECT_NE(rowOf(run.outputText, "output"), "");
}

INSTANTIATE_TEST_SUITE_P(Lossy, LossyOutputTest, ::testing::ValuesIn(LOSSY_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// A constant bit rate asked for is the file's, within what the container
// and the encoder's frames add.
struct BitrateCase {
    const char* name;
    const char* output;
    int kbps;
};

void PrintTo(const BitrateCase& c, std::ostream* os) { *os << c.name; }

constexpr double BITRATE_TOLERANCE = 0.1;
constexpr double BITS_PER_BYTE = 8.0, BITS_PER_KBIT = 1000.0;

const BitrateCase BITRATE_CASES[] = {
    {"Mp3At128", "out.mp3", 128},
    {"Mp3At320", "out.mp3", 320},
    {"OpusAt64", "out.opus", 64},
};

class LossyBitrateTest : public RendererTest, public ::testing::WithParamInterface<BitrateCase> {};

TEST_P(LossyBitrateTest, FileHasTheBitRateAskedFor) {
    const BitrateCase& c = GetParam();
    const auto frames = static_cast<int64_t>(SECONDS * 44100);
    writeAudio(path("in.wav"), {44100, STEREO, WAV16, programSignal(frames, STEREO)});
    const RunResult run = runVambrix({"process", path("in.wav"), path(c.output), "-q",
                                      "--bitrate", std::to_string(c.kbps)});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const double kbps = static_cast<double>(std::filesystem::file_size(path(c.output))) *
                        BITS_PER_BYTE / BITS_PER_KBIT / SECONDS;
    EXPECT_NEAR(kbps, c.kbps, c.kbps * BITRATE_TOLERANCE);
}

INSTANTIATE_TEST_SUITE_P(Lossy, LossyBitrateTest, ::testing::ValuesIn(BITRATE_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(RendererTest, HigherQualityGivesALargerFile) {
    writeAudio(path("in.wav"), {44100, STEREO, WAV16, programSignal(3 * 44100, STEREO)});
    for (const char* output : {"out.mp3", "out.opus", "out.ogg"}) {
        const std::string low = path(std::string("low-") + output);
        const std::string high = path(std::string("high-") + output);
        ASSERT_EQ(runVambrix({"process", path("in.wav"), low, "-q", "--quality", "1"}).exitCode, 0);
        ASSERT_EQ(runVambrix({"process", path("in.wav"), high, "-q", "--quality", "9"}).exitCode, 0);
        EXPECT_LT(std::filesystem::file_size(low), std::filesystem::file_size(high)) << output;
    }
}

// generate-demo writes what the name's extension names.
struct DemoCase {
    const char* name;
    int expectedFormat;
    int expectedRate;
};

void PrintTo(const DemoCase& c, std::ostream* os) { *os << c.name; }

const DemoCase DEMO_CASES[] = {
    {"demo.wav", WAV16, 44100},
    {"demo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100},
    {"demo.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100},
    {"demo.ogg", VORBIS, 44100},
    {"demo.mp3", MP3, 44100},
    {"demo.opus", OPUS, 48000},
};

class DemoFormatTest : public RendererTest, public ::testing::WithParamInterface<DemoCase> {};

TEST_P(DemoFormatTest, WritesTheFormatItsNameNames) {
    const DemoCase& c = GetParam();
    const RunResult run = runVambrix({"generate-demo", path(c.name)});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const AudioData demo = readAudio(path(c.name));
    EXPECT_EQ(demo.fileFormat, c.expectedFormat);
    EXPECT_EQ(demo.sampleRate, c.expectedRate);
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoFormatTest, ::testing::ValuesIn(DEMO_CASES),
                         [](const auto& param) {
                             return std::filesystem::path(param.param.name).extension().string().substr(1);
                         });

TEST_F(RendererTest, DemoNameThatNamesNoFormatIsRefused) {
    const RunResult run = runVambrix({"generate-demo", path("demo.xyz")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.errorText.find(path("demo.xyz") + ": cannot tell the format"), std::string::npos)
        << run.errorText;
    EXPECT_TRUE(folderEntries().empty());
}

// The encoder's own overshoot lifts true peaks past what the ceiling let
// through; the file is encoded again under a lower ceiling until, decoded,
// it measures under -1 dBTP.
class LossyCeilingTest : public RendererTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LossyCeilingTest, DecodedFileStaysUnderTheCeiling) {
    writeAudio(path("in.wav"), {44100, STEREO, WAV16, brightProgram(44100, 3.0)});
    const std::string output = path(std::string("out.") + GetParam());
    const RunResult run = runVambrix({"process", path("in.wav"), output, "--preset", "stream"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_NE(run.errorText.find("encoded again under a "), std::string::npos)
        << "the first encoding must go over the ceiling\n" << run.errorText;
    EXPECT_LE(measureFile(output).truePeakDbtp, -1.0);
    EXPECT_EQ(folderEntries().size(), 2u) << "no encoding left behind";
}

INSTANTIATE_TEST_SUITE_P(Process, LossyCeilingTest, ::testing::Values("mp3", "opus"));

}  // namespace
}  // namespace vambrix::tools::test
