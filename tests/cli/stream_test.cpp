// `vambrix stream` run as a child process between two pipes: WAV streams of
// every data length and raw PCM in each sample format, the plug-in's live
// start with its delay, the end that flushes the look-ahead, output as it
// comes with the settings re-read live, resampling, the settings it takes,
// and how it ends (closed output, signals, bad input).
#include <csignal>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

#include "engine/engine.h"
#include <sndfile.h>

#include "renderer_fixture.h"
#include "stream_process.h"
#include "cli/codec_headroom.h"
#include "metering/loudness.h"
#include "audio_io/sample_quantizer.h"
#include "after_engine/true_peak_ceiling.h"

namespace vambrix::tools::test {
namespace {

using namespace std::chrono_literals;

// This is the length of a header from wavHeader() without an extra chunk: 12 bytes of RIFF and
// WAVE, 24 of the format chunk, and 8 for the name and length of the data chunk. The tests skip
// this much of the output to reach the samples.
constexpr size_t WAV_HEADER_BYTES = 44;
// The largest 32-bit length stands for a stream whose end is not known when its header is written.
// The output's header carries it whatever length the input's header gave.
constexpr uint32_t STREAMING = 0xFFFFFFFF;
// Counted in frames at the rate the engine runs at, so a test at another stream rate has to
// convert it first.
constexpr int64_t DELAY = ENGINE_LATENCY_FRAMES;

enum class Bits { Int16, Int24, Float32 };
enum class DataLength { Zero, Streaming, Real };

size_t sampleBytes(Bits bits) { return bits == Bits::Int16 ? 2 : bits == Bits::Int24 ? 3 : 4; }

// Appends the lowest `bytes` bytes of the value, low byte first, and drops the rest: 44100
// (0xAC44) in 4 bytes becomes 44 AC 00 00. `bytes` must not exceed 8, the width of the value.
void putLe(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

// Samples as the stream carries them, rounded without dither.
std::string encode(const std::vector<float>& samples, Bits bits) {
    std::string out;
    // Without dither the same sample gives the same integer here, in carried() and in the child
    // run with --no-dither, which is what lets the tests compare bytes.
    SampleQuantizer quantizer(false);
    for (float s : samples) {
        if (bits == Bits::Float32) {
            char raw[4];
            // Copies the float in the host's own byte order, so this matches the little-endian WAV
            // format on a little-endian host.
            std::memcpy(raw, &s, 4);
            out.append(raw, 4);
        } else if (bits == Bits::Int16) {
            int16_t v;
            quantizer.toInt16(&s, 1, &v);
            putLe(out, static_cast<uint16_t>(v), 2);
        } else {
            int32_t v;
            quantizer.toInt24(&s, 1, &v);
            // The 24-bit sample sits in the upper bits of the 32-bit integer. 0.5 is 0x40000000,
            // shifted to 0x00400000 and written as 00 00 40. The shift is unsigned, but the zeros
            // it brings into the top byte are not among the three bytes written, so negative
            // samples stay right.
            putLe(out, static_cast<uint32_t>(v) >> 8, 3);
        }
    }
    return out;
}

// The samples a stream of that format carries for `samples`.
std::vector<float> carried(const std::vector<float>& samples, Bits bits) {
    // Both steps are powers of two, and a 24-bit integer fits a float's significand, so turning
    // the integers back into floats adds no rounding of its own.
    constexpr float INT16_STEP = 1.0f / 32768.0f, INT24_STEP = 1.0f / 8388608.0f;
    std::vector<float> out(samples.size());
    SampleQuantizer quantizer(false);
    for (size_t i = 0; i < samples.size(); ++i) {
        if (bits == Bits::Float32) {
            out[i] = samples[i];
        } else if (bits == Bits::Int16) {
            int16_t v;
            quantizer.toInt16(&samples[i], 1, &v);
            out[i] = static_cast<float>(v) * INT16_STEP;
        } else {
            int32_t v;
            quantizer.toInt24(&samples[i], 1, &v);
            // Here the shift is on the signed value, unlike in encode(), because the sign has to
            // survive into the float: 0x40000000 gives 4194304, and times the step 0.5.
            out[i] = static_cast<float>(v >> 8) * INT24_STEP;
        }
    }
    return out;
}

// Builds a header with a 16-byte format chunk. `dataBytes` goes into the data chunk as it is, so a
// test can claim a length that differs from what follows. `chunkBeforeData` must be a complete
// chunk with its padding, since it is inserted unchanged.
std::string wavHeader(int rate, int channels, Bits bits, uint32_t dataBytes,
                      const std::string& chunkBeforeData = "") {
    std::string h = "RIFF";
    // The RIFF length leaves out its own first 8 bytes, hence 36 of the 44. The two lengths that
    // mean "unknown" are passed through: adding 36 to the largest one would wrap round to 35.
    putLe(h, dataBytes == 0 || dataBytes == STREAMING ? dataBytes : dataBytes + 36, 4);
    h += "WAVEfmt ";
    putLe(h, 16, 4);
    // In the WAV format, code 3 is floating point and code 1 is integer PCM.
    putLe(h, bits == Bits::Float32 ? 3 : 1, 2);
    putLe(h, static_cast<uint64_t>(channels), 2);
    putLe(h, static_cast<uint64_t>(rate), 4);
    // Bytes per second, multiplied in 64 bits and then cut to the field's four bytes: 44100 Hz in
    // stereo float is 44100 * 2 * 4 = 352800.
    putLe(h, static_cast<uint64_t>(rate) * static_cast<uint64_t>(channels) * sampleBytes(bits), 4);
    putLe(h, static_cast<uint64_t>(channels) * sampleBytes(bits), 2);
    putLe(h, 8 * sampleBytes(bits), 2);
    h += chunkBeforeData;
    h += "data";
    putLe(h, dataBytes, 4);
    return h;
}

// Gives 14 bytes: an 8-byte chunk head, 5 bytes of content and the pad byte, which the length of 5
// does not count. A reader that skips just 5 bytes lands on the pad and misses the chunk after it.
std::string listChunk() {
    std::string chunk = "LIST";
    putLe(chunk, 5, 4);
    return chunk + "INFOx" + '\0';  // an odd size, padded
}

std::vector<float> scaled(std::vector<float> samples, float gain) {
    for (float& s : samples) s *= gain;
    return samples;
}

// The zero stands where a libsndfile format would go. These samples are fed to the stream or the
// engine directly, so no file format is needed.
AudioData music(int rate, int channels, int64_t frames) {
    return {rate, channels, 0, programSignal(frames, channels)};
}

// What the stream gives for `input`: the engine from its live start over
// the input and then its delay's worth of silence, at 44100 Hz.
std::vector<float> liveReference(AudioData input, const std::string& settingsFile) {
    // `input` is a copy, so the caller's samples keep their length. The result is longer than the
    // input by DELAY frames, as is the stream's output once it has flushed its delay.
    input.samples.resize(input.samples.size() + static_cast<size_t>(DELAY * input.channels), 0.0f);
    return engineReference(input, settingsFile);
}

class StreamTest : public RendererTest {
protected:
    // The base class comes first, since it sets up what path() relies on. The stream finds this
    // file at its fixed place; without it, it would print a note, and the tests that expect an
    // empty standard error would fail.
    void SetUp() override {
        RendererTest::SetUp();
        writeText(path("Vambrix.in"), readText(defaultPresetPath()));
    }
};

struct FormatCase {
    const char* name;
    bool raw;
    Bits bits;
    int channels;
    // Not looked at when `raw` is set, since raw PCM has no header to hold a length.
    DataLength length;
};

class StreamCommandFormatTest : public StreamTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(StreamCommandFormatTest, OutputIsThePluginsLiveStartInTheSameFormat) {
    const FormatCase& c = GetParam();
    // 132377 frames, an odd number, so the input cannot end on the boundary of a block with an
    // even number of frames.
    const int64_t frames = 3 * 44100 + 77;
    AudioData input = music(44100, c.channels, frames);
    // The engine reference must start from the values the child decodes, not from the finer floats
    // they were rounded from, or the two outputs would differ in their last bits.
    input.samples = carried(input.samples, c.bits);
    const std::string data = encode(input.samples, c.bits);
    std::string stream;
    // Dither and the ceiling both alter samples after the engine. With them off, the output can be
    // compared byte for byte with the engine's own.
    std::vector<std::string> args = {"--no-dither", "--ceiling", "off"};
    if (c.raw) {
        stream = data;
        const char* bits = c.bits == Bits::Int16 ? "16" : c.bits == Bits::Int24 ? "24" : "32f";
        args.insert(args.end(), {"--raw", "--rate", "44100", "--channels",
                                 std::to_string(c.channels), "--bits", bits});
    } else {
        const uint32_t length = c.length == DataLength::Zero        ? 0
                                : c.length == DataLength::Streaming ? STREAMING
                                                                    : static_cast<uint32_t>(data.size());
        // The extra chunk ahead of the data makes the stream walk the chunks instead of taking
        // byte 44 as the start of the audio.
        stream = wavHeader(44100, c.channels, c.bits, length, listChunk()) + data;
        // Past a real length, what follows is not audio.
        if (c.length == DataLength::Real) stream += listChunk();
    }
    const StreamRun run = runStream(stream, args);
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_EQ(run.errorText, "");
    // A WAV input is answered with a plain 44-byte header of unknown length, without the input's
    // extra chunk; raw input is answered with samples alone.
    const std::string expected =
        (c.raw ? "" : wavHeader(44100, c.channels, c.bits, STREAMING)) +
        encode(liveReference(input, path("Vambrix.in")), c.bits);
    ASSERT_EQ(run.output.size(), expected.size());
    // Compared inside EXPECT_TRUE, so that a failure prints one line and not two long binary
    // strings.
    EXPECT_TRUE(run.output == expected) << "the samples differ";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, StreamCommandFormatTest,
    ::testing::Values(FormatCase{"WavZeroLength16Stereo", false, Bits::Int16, 2, DataLength::Zero},
                      FormatCase{"WavMaxLength24Mono", false, Bits::Int24, 1, DataLength::Streaming},
                      FormatCase{"WavRealLengthFloatStereo", false, Bits::Float32, 2, DataLength::Real},
                      FormatCase{"WavRealLength16Mono", false, Bits::Int16, 1, DataLength::Real},
                      FormatCase{"RawFloatStereo", true, Bits::Float32, 2, DataLength::Streaming},
                      FormatCase{"Raw16Mono", true, Bits::Int16, 1, DataLength::Streaming},
                      FormatCase{"Raw24Stereo", true, Bits::Int24, 2, DataLength::Streaming}),
    [](const auto& param) { return std::string(param.param.name); });

// `bytes` must hold at least `skip` bytes, as the subtraction is unsigned and would wrap; the
// tests check the exit code before they call this. A remainder of fewer than four bytes is left
// out. Copying also avoids reading floats at an unaligned address.
std::vector<float> floatsOf(const std::string& bytes, size_t skip) {
    std::vector<float> out((bytes.size() - skip) / 4);
    std::memcpy(out.data(), bytes.data() + skip, out.size() * 4);
    return out;
}

TEST_F(StreamTest, AnotherRateIsConvertedForTheEngineAndBack) {
    const int64_t frames = 2 * 48000;
    const AudioData input = music(48000, 2, frames);
    const StreamRun run =
        runStream(wavHeader(48000, 2, Bits::Float32, STREAMING) + encode(input.samples, Bits::Float32),
                  {"--ceiling", "off"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const std::vector<float> out = floatsOf(run.output, WAV_HEADER_BYTES);
    // The same 52.9 ms of delay at 48 kHz.
    const int64_t delay = (DELAY * 48000 + 22050) / 44100;
    // One frame of tolerance, because the length passes through two rate conversions and the delay
    // is itself rounded.
    EXPECT_NEAR(static_cast<double>(out.size()) / 2, static_cast<double>(frames + delay), 1.0);
    // The renderer's finer conversion gives nearly the same, but for its
    // last tenth of a second, where it ends without the engine's tail.
    writeAudio(path("in.wav"), {48000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, input.samples});
    // With its latency kept and no preroll, the renderer's file begins as the live stream does, so
    // both can be compared index by index without shifting one of them.
    const RunResult rendered = runVambrix({"process", path("in.wav"), path("out.wav"), "--settings",
                                           path("Vambrix.in"), "--keep-latency", "--preroll", "0",
                                           "--ceiling", "off", "-q"});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.errorText;
    const AudioData file = readAudio(path("out.wav"));
    ASSERT_EQ(file.frames(), frames);
    double worst = 0.0;
    // 2 * 4800 samples are 4800 stereo frames, a tenth of a second at 48 kHz. The margin is added
    // to `i`, not taken from the size, so a short file cannot make the unsigned bound wrap.
    for (size_t i = 0; i + 2 * 4800 < file.samples.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(out[i] - file.samples[i])));
    EXPECT_LT(worst, 2e-3);
}

TEST_F(StreamTest, NoResampleRunsTheEngineAtTheStreamsRate) {
    const AudioData input = music(48000, 2, 48000);
    const StreamRun run = runStream(
        wavHeader(48000, 2, Bits::Float32, 0) + encode(input.samples, Bits::Float32),
        {"--no-resample", "--ceiling", "off"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    // Without conversion the match is exact, not approximate as in the test above, and the delay
    // stays DELAY frames instead of being scaled to the stream's rate.
    EXPECT_EQ(floatsOf(run.output, WAV_HEADER_BYTES), liveReference(input, path("Vambrix.in")));
}

// Which settings the stream runs on, and what it says.
struct SettingsCase {
    const char* name;
    bool fixedFile;                // HOME/Vambrix.in holds the stream preset
    // "MINE" stands for the path of mine.in, here and in `reference`. The cases are built before a
    // test has its folder, so the test body puts the real path in.
    std::vector<std::string> args;
    std::string reference;          // a settings file, as the engine reads it
    // A part of the message is enough; an empty string demands that nothing at all is printed.
    std::string note;               // on standard error
};

class StreamSettingsTest : public StreamTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(StreamSettingsTest, RunsOnTheSettingsItIsGiven) {
    const SettingsCase& c = GetParam();
    // SetUp() has put the default preset here. It has to go, or the case without a file would find
    // one.
    std::filesystem::remove(path("Vambrix.in"));
    if (c.fixedFile) writeText(path("Vambrix.in"), readText(presetPath("stream")));
    writeText(path("mine.in"), "OutSwitchB1 = 1\nOutSwitchB3 = 1\nFinalGain = 2\n");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--ceiling", "off"});
    for (std::string& arg : args)
        if (arg == "MINE") arg = path("mine.in");
    const AudioData input = music(44100, 2, 44100);
    const StreamRun run = runStream(
        wavHeader(44100, 2, Bits::Float32, 0) + encode(input.samples, Bits::Float32), args);
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    // An empty note is found in any text, so this check passes for it; the one below then insists
    // on silence.
    EXPECT_EQ(run.errorText.find(c.note) != std::string::npos, true) << run.errorText;
    if (c.note.empty()) {
        EXPECT_EQ(run.errorText, "");
    }
    const std::string reference = c.reference == "MINE" ? path("mine.in") : presetPath(c.reference);
    EXPECT_EQ(floatsOf(run.output, WAV_HEADER_BYTES), liveReference(input, reference));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StreamSettingsTest,
    ::testing::Values(
        SettingsCase{"ThePluginsFixedFile", true, {}, "stream", ""},
        SettingsCase{"NoFileTheDefaultPresetAndANote", false, {}, "default",
                     "no settings file at "},
        SettingsCase{"AFileOfItsOwn", true, {"--settings", "MINE"}, "MINE", ""},
        SettingsCase{"APresetWithoutAFile", false, {"--preset", "stream"}, "stream", ""}),
    [](const auto& param) { return std::string(param.param.name); });

// At the fixed path, a settings file that sets no key counts as missing:
// the stream runs on the built-in preset and says what it found.
TEST_F(StreamTest, AFixedFileThatSetsNoKeyGivesTheDefaultPresetAndSaysWhatItFound) {
    namespace fs = std::filesystem;
    struct Case {
        const char* found;
        std::function<void(const std::string&)> make;
    };
    // Some of these would trap a careless reader: a pipe with no writer blocks a plain open for
    // reading, /dev/zero has no end, and the 2 GB file is all zeros. That file is written empty
    // first because resize_file needs an existing file. The eight-byte text gives its length, as
    // its zero bytes would otherwise end it after the first letter.
    const std::vector<Case> cases = {
        {"empty", [](const std::string& p) { writeText(p, ""); }},
        {"text that sets no key", [](const std::string& p) { writeText(p, "# saved later\n"); }},
        {"not text", [](const std::string& p) { writeText(p, std::string("O\0u\0t\0S\0", 8)); }},
        {"not text", [](const std::string& p) { fs::resize_file((writeText(p, ""), p), 2'000'000'000); }},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }},
        {"a pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
    };
    const AudioData input = music(44100, 2, 44100 / 2);
    // The cases share one expected output, since whatever is found at the path, the stream has to
    // run on the same built-in preset.
    const std::vector<float> expected = liveReference(input, presetPath("default"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found);
        // The case before may have left a folder, which remove_all also clears. For the link to
        // the device it removes the link and not its target.
        fs::remove_all(path("Vambrix.in"));
        c.make(path("Vambrix.in"));
        const StreamRun run = runStream(
            wavHeader(44100, 2, Bits::Float32, 0) + encode(input.samples, Bits::Float32), {});
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        EXPECT_EQ(run.errorText, "vambrix stream: the settings file " + path("Vambrix.in") + " is " +
                                     c.found + "; running on the built-in preset 'default'\n");
        EXPECT_EQ(floatsOf(run.output, WAV_HEADER_BYTES), expected);
    }
}

// While the stream runs, the file it re-reads is emptied (a half-saved
// file), then saved with every band switched off: each change is said as
// it happens, and the emptied file keeps the settings from before it.
TEST_F(StreamTest, SaysAsTheyHappenWhenTheFileStopsOrStartsSettingKeys) {
    const int64_t part = 2 * 44100;
    const AudioData input = music(44100, 2, part);
    StreamProcess stream({"--no-dither"});
    // Counts the bytes due so far, header included, and grows with each play(). Its starting value
    // also marks the first call, which alone sends the header.
    size_t expected = WAV_HEADER_BYTES;
    const auto play = [&] {
        stream.write(expected == WAV_HEADER_BYTES ? wavHeader(44100, 2, Bits::Float32, STREAMING) : "");
        stream.write(encode(input.samples, Bits::Float32));
        // A stereo float frame is 8 bytes, so a part of 88200 frames adds 705600 bytes and the
        // first play() leaves 705644 here.
        expected += static_cast<size_t>(part * 8);
        // What went in has come out, but for the engine's delay.
        ASSERT_GE(stream.readOutputUntil(expected - DELAY * 8, 10s).size(), expected - DELAY * 8)
            << stream.errorText();
    };
    play();
    writeText(path("Vambrix.in"), "");
    play();
    play();
    // Two parts have played since the file was emptied, four seconds in all, yet the message must
    // stand there once: a change is reported, not the state at each re-reading.
    EXPECT_EQ(stream.errorText(),
              "vambrix stream: the settings file " + path("Vambrix.in") +
                  " is empty now; keeping the settings it ran on\n");
    writeText(path("Vambrix.in"), "OutSwitchB1 = 0\nOutSwitchB2 = 0\nOutSwitchB3 = 0\n"
                                  "OutSwitchB4 = 0\nOutSwitchB5 = 0\n");
    play();
    ASSERT_EQ(stream.finish(), 0) << stream.errorText();
    // The whole of standard error is compared, so the order counts too: emptied, keys again, then
    // the warning about the silence those keys bring.
    EXPECT_EQ(stream.errorText(),
              "vambrix stream: the settings file " + path("Vambrix.in") +
                  " is empty now; keeping the settings it ran on\n"
                  "vambrix stream: the settings file " + path("Vambrix.in") +
                  " sets keys now; running on it\n"
                  "vambrix stream: warning: every output switch is 0 in the settings it runs on (" +
                  path("Vambrix.in") + "), so the output is silent\n");
    const std::vector<float> out = floatsOf(stream.output(), WAV_HEADER_BYTES);
    ASSERT_EQ(out.size(), static_cast<size_t>((4 * part + DELAY) * 2));
    // The emptied file's four seconds sound as the preset makes them.
    const size_t emptied = static_cast<size_t>((part + 44100) * 2);
    EXPECT_GT(rms(out.data() + emptied, static_cast<size_t>(part * 2)), 0.05);
    const size_t lastSecond = out.size() - 44100 * 2;
    // Exactly zero, not merely quiet: with the bands off the engine's output is digital silence.
    // The second before this one is left for the change to be noticed and take effect.
    EXPECT_EQ(rms(out.data() + lastSecond, 44100 * 2), 0.0);
}

TEST_F(StreamTest, WarnsWhenItStartsOnSettingsThatSwitchEveryBandOff) {
    // This file sets a key, so it is not treated as missing as an empty one would be. The switches
    // it does not mention count as 0, which is what the warning reports.
    writeText(path("Vambrix.in"), "FinalGain = 3\n");
    const StreamRun run = runStream(
        wavHeader(44100, 2, Bits::Float32, 0) + encode(music(44100, 2, 44100).samples, Bits::Float32));
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_EQ(run.errorText, "vambrix stream: warning: every output switch is 0 in the settings it "
                             "runs on (" + path("Vambrix.in") + "), so the output is silent\n");
}

// A single sample far beyond full scale, as a corrupt value from a decoder
// gives, enters the engine as 0: the stream is the engine's for the same
// music with that sample at 0.
TEST_F(StreamTest, AHugeInputSampleEntersAsZero) {
    AudioData zeroed = music(44100, 2, 3 * 44100);
    zeroed.samples[2 * 5000] = 0.0f;
    std::vector<float> spiked = zeroed.samples;
    // Still a finite float, so a check for infinity or NaN alone would let it through. The index
    // is the first channel of frame 5000.
    spiked[2 * 5000] = 1e30f;
    const StreamRun run =
        runStream(wavHeader(44100, 2, Bits::Float32, 0) + encode(spiked, Bits::Float32),
                  {"--no-dither", "--ceiling", "off"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const std::vector<float> out = floatsOf(run.output, WAV_HEADER_BYTES);
    EXPECT_EQ(out, liveReference(zeroed, path("Vambrix.in")));
    // Guards the comparison above: two silent outputs would be equal as well.
    EXPECT_GT(rms(out.data() + out.size() / 2, out.size() / 2), 0.05);
}

TEST_F(StreamTest, WritesAsItComesAndReReadsTheSettingsLive) {
    const int64_t part = 3 * 44100;
    const AudioData first = music(44100, 2, part);
    StreamProcess stream({"--no-dither"});
    stream.write(wavHeader(44100, 2, Bits::Float32, STREAMING) + encode(first.samples, Bits::Float32));
    // All that went in comes out (the delay at its start) before more goes
    // in, but for what the ceiling's look-ahead holds.
    const int64_t held = TruePeakCeiling(2, 44100, -1.0).latency();
    const size_t expected = WAV_HEADER_BYTES + static_cast<size_t>((part - held) * 8);
    ASSERT_GE(stream.readOutputUntil(expected, 10s).size(), expected) << stream.errorText();
    writeText(path("new.in"), "OutSwitchB1 = 0\nOutSwitchB2 = 0\nOutSwitchB3 = 0\n"
                              "OutSwitchB4 = 0\nOutSwitchB5 = 0\n");
    // Renaming within a folder replaces the file in one step, so the stream sees the old settings
    // or the new ones and no half-written mixture.
    std::filesystem::rename(path("new.in"), path("Vambrix.in"));
    stream.write(encode(first.samples, Bits::Float32));
    ASSERT_EQ(stream.finish(), 0) << stream.errorText();
    const std::vector<float> out = floatsOf(stream.output(), WAV_HEADER_BYTES);
    ASSERT_EQ(out.size(), static_cast<size_t>((2 * part + DELAY) * 2));
    // The count is in samples, so `part` of them in stereo covers the first 1.5 of the 3 seconds,
    // well before the settings change.
    EXPECT_GT(rms(out.data(), static_cast<size_t>(part)), 0.01);
    // Within about a second of the change every band is switched off.
    const size_t lastSecond = static_cast<size_t>((2 * part + DELAY - 44100) * 2);
    EXPECT_EQ(rms(out.data() + lastSecond, out.size() - lastSecond), 0.0);
}

// Live, nothing is refused: the stream runs on, gives the engine's output
// (silence where it could not compute it) and says so on standard error.
TEST_F(StreamTest, SaysWhenTheEngineCouldNotComputeItsOutput) {
    writeText(path("Vambrix.in"), readText(defaultPresetPath()) + "in_drive = 3100\n");
    const AudioData input = music(44100, 2, 6 * 44100);
    const StreamRun run =
        runStream(wavHeader(44100, 2, Bits::Float32, 0) + encode(input.samples, Bits::Float32),
                  {"--no-dither", "--ceiling", "off"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_EQ(floatsOf(run.output, WAV_HEADER_BYTES), liveReference(input, path("Vambrix.in")));
    // The message is checked in pieces because the number of frames between them is not fixed by
    // this test.
    EXPECT_NE(run.errorText.find("vambrix stream: warning: the engine could not compute "),
              std::string::npos)
        << run.errorText;
    EXPECT_NE(run.errorText.find("frames it ran (their output went beyond a float's range) and "
                                 "wrote them as silence"),
              std::string::npos)
        << run.errorText;
    EXPECT_NE(run.errorText.find("likely cause: settings values far out of range in " +
                                 path("Vambrix.in")),
              std::string::npos)
        << run.errorText;
}

// By default the stream holds the -1 dBTP ceiling; --for lowers it for a
// codec downstream, --ceiling off leaves the engine's output alone. None
// adds samples.
TEST_F(StreamTest, TheCeilingHoldsTruePeaksByDefaultAndAddsNoSamples) {
    const AudioData input = music(44100, 2, 3 * 44100);
    // Doubling the samples raises the level by about 6 dB, to push the engine's output over the
    // ceiling.
    const std::string stream =
        wavHeader(44100, 2, Bits::Float32, 0) + encode(scaled(input.samples, 2.0f), Bits::Float32);
    const auto truePeak = [](const std::vector<float>& samples) {
        LoudnessMeter meter(2, 44100);
        // The meter takes a count of frames, hence half the number of stereo samples.
        meter.add(samples.data(), samples.size() / 2);
        return meter.figures().truePeakDbtp;
    };
    const StreamRun plain = runStream(stream, {"--ceiling", "off"});
    ASSERT_EQ(plain.exitCode, 0) << plain.errorText;
    // If the uncapped output did not go over -1 dBTP, the default case below would prove nothing
    // about the ceiling.
    EXPECT_GT(truePeak(floatsOf(plain.output, WAV_HEADER_BYTES)), -1.0) << "the test needs overs";
    // The codec's figure comes from the same table the command uses. The result is dereferenced
    // unchecked, so the name must be one that table knows.
    const struct {
        std::vector<std::string> args;
        double ceilingDbtp;
    } held[] = {{{}, -1.0},
                {{"--ceiling", "-2.5"}, -2.5},
                {{"--for", "opus-64"}, *codecCeilingDbtp("opus-64")}};
    for (const auto& c : held) {
        SCOPED_TRACE(c.args.empty() ? "default" : c.args.back());
        const StreamRun run = runStream(stream, c.args);
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        ASSERT_EQ(run.output.size(), plain.output.size());
        const double peak = truePeak(floatsOf(run.output, WAV_HEADER_BYTES));
        EXPECT_LE(peak, c.ceilingDbtp);
        // The lower bound catches a ceiling that turns everything down too far: for -2.5 the peak
        // must lie above -2.7 and not over -2.5.
        EXPECT_GT(peak, c.ceilingDbtp - 0.2);
    }
}

TEST_F(StreamTest, AStreamWithoutAudioGivesOnlyItsHeader) {
    // Playout programs start a process at a track change and close it again.
    const StreamRun run = runStream(wavHeader(44100, 2, Bits::Int16, 0), {"--no-dither"});
    EXPECT_EQ(run.exitCode, 0) << run.errorText;
    // With no input frame there is no delay to flush either, so the output is the 44 bytes of the
    // header and no silence after them.
    EXPECT_EQ(run.output, wavHeader(44100, 2, Bits::Int16, STREAMING));
}

TEST_F(StreamTest, AClosedOutputEndsItWithOneLine) {
    const AudioData input = music(44100, 2, 10 * 44100);
    StreamProcess stream({});
    stream.write(wavHeader(44100, 2, Bits::Float32, 0));
    // 8192 samples are 4096 stereo frames, enough to get output going. Waiting for its first byte
    // shows that the child is running before the pipe is closed.
    stream.write(encode(std::vector<float>(input.samples.begin(), input.samples.begin() + 8192),
                        Bits::Float32));
    stream.readOutputUntil(1, 10s);
    stream.closeOutput();
    stream.write(encode(input.samples, Bits::Float32));
    // An exit code of 1 also shows that the child left by itself: had SIGPIPE killed it, finish()
    // would return -1.
    EXPECT_EQ(stream.finish(10s), 1);
    EXPECT_EQ(stream.errorText(), "vambrix stream: standard output was closed; stopping\n");
}

TEST_F(StreamTest, SigtermSigintAndSighupEndItAtOnce) {
    const std::pair<int, const char*> signals[] = {
        {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [signal, name] : signals) {
        StreamProcess stream({});
        stream.write(wavHeader(44100, 2, Bits::Float32, 0) +
                     encode(programSignal(4096, 2), Bits::Float32));
        // Once output arrives the child is past its start. A signal sent too early could still
        // meet the default action and kill it, and wait() would then return -1 instead of 0.
        stream.readOutputUntil(1, 10s);
        // The input stays open: the stream waits for more when the signal comes.
        stream.signal(signal);
        EXPECT_EQ(stream.wait(5s), 0) << name;
        EXPECT_EQ(stream.errorText(), std::string("vambrix stream: stopped by ") + name + "\n");
        EXPECT_EQ((stream.output().size() - WAV_HEADER_BYTES) % 8, 0u) << name << ": whole frames only";
    }
}

// A stream cut inside a frame: the whole frames are processed, and the
// bytes of the last, partial one are said to be dropped.
TEST_F(StreamTest, SaysAtTheEndThatAPartialLastFrameWasDropped) {
    const std::vector<float> samples = programSignal(1000, 2);
    const std::vector<std::string> raw = {"--raw", "--rate", "44100", "--channels", "2", "--bits", "16"};
    // 4000 bytes of whole 16-bit stereo frames and three more, one short of another frame.
    const StreamRun cut = runStream(encode(samples, Bits::Int16) + "\x01\x02\x03", raw);
    ASSERT_EQ(cut.exitCode, 0) << cut.errorText;
    EXPECT_EQ(cut.errorText, "vambrix stream: standard input ended inside a frame: its last 3 bytes "
                             "(of a 4-byte frame) were dropped\n");
    EXPECT_EQ(cut.output.size(), static_cast<size_t>((1000 + DELAY) * 4));
    // The same input without the loose bytes: it must give no message and the same length, so the
    // partial frame has added nothing to the output.
    const StreamRun whole = runStream(encode(samples, Bits::Int16), raw);
    EXPECT_EQ(whole.errorText, "");
    EXPECT_EQ(whole.output.size(), cut.output.size());
}

TEST_F(StreamTest, BadInputGetsOneLineAndNoOutput) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> args;
        std::string says;
    };
    std::string eightBit = wavHeader(44100, 2, Bits::Int16, 0);
    // Byte 34 is the low byte of the bits per sample; the high one is already zero, so 16 becomes
    // 8.
    eightBit[34] = 8;
    std::string threeChannels = wavHeader(44100, 2, Bits::Int16, 0);
    // Byte 22 is the low byte of the channel count.
    threeChannels[22] = 3;
    // 4 GHz, more than an int holds: 0xEE6B2800 at byte 24.
    std::string fourGigahertz = wavHeader(44100, 2, Bits::Int16, 0);
    // The explicit length of 4 is needed because the first byte is zero, which would otherwise end
    // the string at once. Read as a signed 32-bit number this rate would be -294967296, so the
    // message has to show the unsigned value.
    fourGigahertz.replace(24, 4, "\x00\x28\x6B\xEE", 4);
    const std::vector<Case> cases = {
        {"text", "hello, this is not audio\n", {}, "not a WAV stream"},
        {"empty", "", {}, "ends inside the WAV header"},
        {"cut header", wavHeader(44100, 2, Bits::Int16, 0).substr(0, 30), {}, "ends inside the WAV header"},
        {"8-bit", eightBit, {}, "8-bit integer samples"},
        {"3 channels", threeChannels, {}, "3 channels"},
        {"4 GHz", fourGigahertz, {}, "a sample rate of 4000000000 Hz;"},
        {"raw at 0 Hz", "", {"--raw", "--rate", "0", "--channels", "2", "--bits", "16"}, "sample rate of 0"},
        {"raw without format", "", {"--raw"}, "requires"},
        {"settings missing", wavHeader(44100, 2, Bits::Int16, 0), {"--settings", "/nonexistent/x.in"},
         "cannot read the settings file"},
        {"no such preset", wavHeader(44100, 2, Bits::Int16, 0), {"--preset", "loudest"}, "no such preset"},
        {"a codec and a ceiling", wavHeader(44100, 2, Bits::Int16, 0),
         {"--for", "mp3-128", "--ceiling", "-2"}, "--ceiling excludes --for"},
        {"no such codec", wavHeader(44100, 2, Bits::Int16, 0), {"--for", "aac-128"}, "mp3-128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StreamRun run = runStream(c.input, c.args);
        EXPECT_NE(run.exitCode, 0);
        // Not even a header may come out, so whatever reads the pipe does not take a failed start
        // for an empty stream.
        EXPECT_EQ(run.output, "");
        EXPECT_NE(run.errorText.find(c.says), std::string::npos) << run.errorText;
        EXPECT_EQ(std::count(run.errorText.begin(), run.errorText.end(), '\n'), 1) << run.errorText;
    }
}

}  // namespace
}  // namespace vambrix::tools::test
