// End to end: MP3, Opus and Vorbis outputs. Each is written at a rate its
// encoder takes, decodes to the input's length, and the loudness table
// measures it as decoded. --bitrate and --quality reach the encoder.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "renderer_fixture.h"
#include "metering/loudness.h"
#include "render/demo_signal.h"

namespace vambrix::tools::test {
namespace {

// The tests run the vambrix program through runVambrix, on WAV files they synthesise or on its
// generate-demo command, and judge the exit code, the printed text and the file that results.
// Parameterised suites draw their cases from tables or inline values, and a case's name becomes
// part of the test's name. Loudness printed by one run is checked against another reading: the
// analyze command or ffmpeg's ebur128 filter in a process of its own. rowOf and figuresOf cut the
// JSON down to bare text, so two tables can be compared as strings without a parser.
constexpr int STEREO = 2;
constexpr int WAV16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int MP3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
constexpr int OPUS = SF_FORMAT_OGG | SF_FORMAT_OPUS;
constexpr int VORBIS = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
constexpr double SECONDS = 3.0;

// The row labelled `label` in a --json table, from its loudness on, with
// no white space.
std::string rowOf(const std::string& json, const std::string& label) {
    // The pattern has exactly one space after the colon, so the search must run on the JSON as
    // printed, before white space is removed.
    const size_t start = json.find("\"label\": \"" + label + "\"");
    if (start == std::string::npos) return "";
    // Searching from the label on keeps an earlier row's figures from being picked up. The row
    // then ends before the next closing brace, so its members must be flat: a nested object would
    // cut it short.
    const size_t figures = json.find("\"integrated_lufs\"", start);
    // The figures alone, whatever the indentation of their nesting.
    std::string row = json.substr(figures, json.find('}', figures) - figures);
    // The parameter is unsigned char because isspace is undefined for the negative values a plain
    // char can hold.
    std::erase_if(row, [](unsigned char c) { return std::isspace(c) != 0; });
    return row;
}

// Its loudness and peaks alone, as `vambrix analyze` gives them too.
std::string figuresOf(const std::string& row) {
    // Cuts at the comma after the sample peak:
    // "integrated_lufs":-16.0,"sample_peak_dbfs":-1.0,"encodings":2 keeps everything up to -1.0.
    // When the peak is the last member, no comma is found and the whole row stays.
    const size_t peak = row.find("\"sample_peak_dbfs\"");
    if (peak == std::string::npos) return row;
    return row.substr(0, row.find(',', peak));
}

// One process run. The options follow the fixed arguments, and expectedRate also fixes the
// expected length, since the duration must survive a change of rate.
struct LossyCase {
    const char* name;
    int inputRate;
    const char* output;
    std::vector<std::string> options;
    int expectedFormat;
    int expectedRate;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LossyCase; without it a failing case is printed as raw bytes.
void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }

// MP3 goes no higher than 48000 Hz, so 96000 comes down to it. Opus takes 48000, 24000 and some
// lower rates but neither 44100 nor 22050, so these go up to the next one. The raw stream row
// shows that an Opus file is at 48000 even with --no-resample.
const LossyCase LOSSY_CASES[] = {
    {"Mp3", 44100, "out.mp3", {}, MP3, 44100},
    {"Mp3ByFormat", 48000, "out.mp3", {"--format", "mp3"}, MP3, 48000},
    {"Mp3At96000IsWrittenAt48000", 96000, "out.mp3", {}, MP3, 48000},
    {"OpusAt44100IsWrittenAt48000", 44100, "out.opus", {}, OPUS, 48000},
    {"OpusAt22050IsWrittenAt24000", 22050, "out.opus", {"--format", "opus"}, OPUS, 24000},
    {"OpusRawStreamAt44100", 44100, "out.opus", {"--no-resample", "--keep-latency"}, OPUS, 48000},
    {"Vorbis", 44100, "out.ogg", {"--quality", "7"}, VORBIS, 44100},
};

// WithParamInterface rather than TestWithParam, because RendererTest already derives from
// testing::Test and a second copy of that base would be ambiguous.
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
    // Exact, with no allowance for encoder delay or padding: 22050 Hz input has 66150 frames, and
    // its 24000 Hz output must have 72000.
    EXPECT_EQ(output.frames(), static_cast<int64_t>(SECONDS * c.expectedRate));
    const RunResult decoded = runVambrix({"analyze", path(c.output), "--json"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.errorText;
    // Compared as text, so both readings must agree to the last printed digit. Only the process
    // row is trimmed; the analyze row, labelled with the file's path, must match whole.
    EXPECT_EQ(figuresOf(rowOf(run.outputText, "output")), rowOf(decoded.outputText, path(c.output)));
    // Two rows that were both not found would compare equal as empty strings; this keeps that from
    // passing.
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

// A fraction of the rate asked for: 128 kbit/s passes from 115.2 to 140.8.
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
    // The whole file counts, headers and tags included, over the input's length: 48000 bytes * 8 /
    // 1000 / 3 s = 128 kbit/s.
    const double kbps = static_cast<double>(std::filesystem::file_size(path(c.output))) *
                        BITS_PER_BYTE / BITS_PER_KBIT / SECONDS;
    EXPECT_NEAR(kbps, c.kbps, c.kbps * BITRATE_TOLERANCE);
}

INSTANTIATE_TEST_SUITE_P(Lossy, LossyBitrateTest, ::testing::ValuesIn(BITRATE_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// Sizes are only compared with each other, which pins the direction of the scale for all three
// encoders: 9 must spend more bytes than 1 on the same input.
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
    // Serves as the output file's name, and its extension as the test's name, so no two rows may
    // share an extension.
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
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "demo.flac" becomes "flac": extension() gives ".flac" and
                             // substr(1) drops the dot.
                             return std::filesystem::path(param.param.name).extension().string().substr(1);
                         });

TEST_F(RendererTest, DemoNameThatNamesNoFormatIsRefused) {
    const RunResult run = runVambrix({"generate-demo", path("demo.xyz")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.errorText.find(path("demo.xyz") + ": cannot tell the format"), std::string::npos)
        << run.errorText;
    // This test writes no input, so even a leftover temporary file would show here.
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
    // Guards the test itself: if the first encoding already stayed under the ceiling, the peak
    // check below would pass without the second encoding ever being tried.
    EXPECT_NE(run.errorText.find("encoded again under a "), std::string::npos)
        << "the first encoding must go over the ceiling\n" << run.errorText;
    EXPECT_LE(measureFile(output).truePeakDbtp, -1.0);
    // The two are in.wav and the finished output.
    EXPECT_EQ(folderEntries().size(), 2u) << "no encoding left behind";
}

INSTANTIATE_TEST_SUITE_P(Process, LossyCeilingTest, ::testing::Values("mp3", "opus"));

// The integrated loudness ffmpeg's ebur128 filter reads from a file (its
// own decoder and meter); NaN when it gives none.
double ffmpegLufs(const std::string& file) {
    // ffmpeg reports on standard error, hence 2>&1 to bring it into the pipe; the null muxer
    // discards the audio, and -nostdin keeps ffmpeg off the test's own input.
    const std::string command = "/usr/bin/ffmpeg -nostdin -hide_banner -nostats -i '" + file +
                                "' -af ebur128 -f null - 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    // popen starts a shell, so a missing ffmpeg does not end here: the text then has no summary
    // and the result is NaN further down. NaN fails EXPECT_NEAR and EXPECT_LT alike, so no reading
    // never counts as a pass.
    if (pipe == nullptr) return NAN;
    std::string text;
    char buffer[4096];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    pclose(pipe);
    const size_t summary = text.find("Summary:");
    // The filter also logs running "I:" values while it measures; only the one after "Summary:"
    // covers the whole file.
    const size_t integrated = text.find("I:", summary == std::string::npos ? 0 : summary);
    if (summary == std::string::npos || integrated == std::string::npos) return NAN;
    // Skips the two characters of "I:"; strtod passes over the blanks and stops at the unit, so
    // "I: -16.1 LUFS" gives -16.1.
    return std::strtod(text.c_str() + integrated + 2, nullptr);
}

// The encoder's low-pass takes loudness off after the gain was chosen: the
// file is decoded, measured and encoded again with the gain corrected, so
// that a player's decoder lands on the target; the table gives the decoded
// figures and the encodings.
struct LossyTargetCase {
    const char* name;
    const char* output;
    // Text, since it goes into the argument list as it is.
    const char* bitrate;
};

class LossyTargetTest : public RendererTest, public ::testing::WithParamInterface<LossyTargetCase> {};

TEST_P(LossyTargetTest, DecodedFileLandsOnTheTarget) {
    const LossyTargetCase& c = GetParam();
    writeAudio(path("in.wav"), {44100, STEREO, WAV16, demoSignal(6 * 44100, 44100)});
    const std::string output = path(c.output);
    const RunResult run = runVambrix(
        {"process", path("in.wav"), output, "--target", "-16", "--bitrate", c.bitrate, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const double decoded = ffmpegLufs(output);
    EXPECT_NEAR(decoded, -16.0, 0.3) << run.errorText;
    const std::string row = rowOf(run.outputText, "output");
    const std::string figure = "\"integrated_lufs\":";
    // rfind from position 0 can match only at the start, so this is a starts-with test; the strtod
    // below relies on it to find the number right after the key.
    ASSERT_EQ(row.rfind(figure, 0), 0u) << run.outputText;
    // Tighter than the 0.3 allowed around the target: the printed figure must describe the decoded
    // file even where the target is slightly missed.
    EXPECT_NEAR(std::strtod(row.c_str() + figure.size(), nullptr), decoded, 0.1) << row;
    EXPECT_NE(row.find("\"encodings\":"), std::string::npos) << row;
    EXPECT_EQ(run.errorText.find("warning"), std::string::npos) << run.errorText;
    EXPECT_EQ(folderEntries().size(), 2u) << "no encoding left behind";
}

INSTANTIATE_TEST_SUITE_P(Process, LossyTargetTest,
                         ::testing::Values(LossyTargetCase{"Mp3At64", "out.mp3", "64"},
                                           LossyTargetCase{"Mp3At128", "out.mp3", "128"},
                                           LossyTargetCase{"OpusAt64", "out.opus", "64"}),
                         [](const auto& param) { return std::string(param.param.name); });

// A target the ceiling keeps out of reach is a warning with the decoded
// loudness, never a silent success.
TEST_F(RendererTest, LossyTargetOutOfReachWarns) {
    writeAudio(path("in.wav"), {44100, STEREO, WAV16, demoSignal(6 * 44100, 44100)});
    const RunResult run = runVambrix(
        {"process", path("in.wav"), path("out.mp3"), "--target", "-5", "--bitrate", "64"});
    // Missing the target still exits with 0; only the warning tells of it.
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const double decoded = ffmpegLufs(path("out.mp3"));
    // Below the target by more than the 0.3 LossyTargetTest accepts, so the warning is checked on
    // a real miss.
    EXPECT_LT(decoded, -5.3);
    EXPECT_NE(run.errorText.find("vambrix: warning: " + path("in.wav") +
                                 ": --target -5.0 is out of reach: the "),
              std::string::npos)
        << run.errorText;
    EXPECT_NE(run.errorText.find("LUFS decoded, which more gain does not raise"),
              std::string::npos)
        << run.errorText;
}

}  // namespace
}  // namespace vambrix::tools::test
