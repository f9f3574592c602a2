/*
 * Makes repeatable test signals, carries them to and from audio files, and renders them in two
 * ways: by the program, run through a shell, and by the engine inside the test process. HOME ties
 * the parts together: SetUp points it at the test's temporary folder, and runVambrix keeps the
 * captured output there until it has read it. Samples are interleaved floats throughout, split
 * into left and right only around the engine call. Failures to open audio or to run the program
 * are reported to GoogleTest here, so callers still get a result to look at.
 */
#include "renderer_fixture.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sndfile.h>
#include <sys/wait.h>

#include "engine/engine.h"
#include "settings/settings_reader.h"
#include "tests/support/loaded_engine.h"

namespace vambrix::tools::test {
namespace {

constexpr double SIGNAL_RATE = 44100.0;
constexpr double TWO_PI = 6.283185307179586;

// Inside single quotes the shell reads all but the quote itself literally, so a quote closes the
// string, adds an escaped one and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

}  // namespace

void writeAudio(const std::string& path, const AudioData& audio) {
    SF_INFO info{};
    info.samplerate = audio.sampleRate;
    info.channels = audio.channels;
    info.format = audio.fileFormat;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed ASSERT leaves only this function; the calling test goes on unless it checks for the
    // failure itself.
    ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    EXPECT_EQ(sf_writef_float(file, audio.samples.data(), audio.frames()), audio.frames());
    sf_close(file);
}

AudioData readAudio(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    AudioData audio;
    if (file == nullptr) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        // Still empty here: with channels at 0, frames() gives 0 instead of dividing by it.
        return audio;
    }
    audio.sampleRate = info.samplerate;
    audio.channels = info.channels;
    audio.fileFormat = info.format;
    audio.samples.resize(static_cast<size_t>(info.frames * info.channels));
    // The header's frame count sized the buffer; the count really read now cuts it, so a short
    // read leaves no zeros at the end.
    audio.samples.resize(static_cast<size_t>(
        sf_readf_float(file, audio.samples.data(), info.frames) * info.channels));
    sf_close(file);
    return audio;
}

// Time runs at SIGNAL_RATE whatever rate the file is given, so in a 48000 Hz file the 440 Hz tone
// sounds at about 479 Hz. The levels add up to 0.25 + 0.15 + 0.08 + 0.02 = 0.5, which bounds the
// peak.
std::vector<float> programSignal(int64_t frames, int channels) {
    // Bass, a swelling middle tone (a little apart in each channel), a
    // presence tone and a little noise.
    constexpr double BASS_HZ = 80.0, BASS_LEVEL = 0.25;
    constexpr double MIDDLE_HZ = 440.0, MIDDLE_SPREAD_HZ = 3.0, MIDDLE_LEVEL = 0.15;
    constexpr double SWELL_HZ = 0.7;
    constexpr double PRESENCE_HZ = 3150.0, PRESENCE_LEVEL = 0.08;
    constexpr double NOISE_LEVEL = 0.02;
    constexpr uint32_t NOISE_MULTIPLIER = 1664525u, NOISE_INCREMENT = 1013904223u;
    constexpr double NOISE_SCALE = 1.0 / 2147483648.0;

    std::vector<float> samples(static_cast<size_t>(frames * channels));
    uint32_t noise = 1;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / SIGNAL_RATE;
        const double swell = 0.5 + 0.5 * std::sin(TWO_PI * SWELL_HZ * t);
        for (int c = 0; c < channels; ++c) {
            // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each run. Read
            // as signed and divided by 2^31, it lies in [-1, 1). The state moves on for each
            // channel, so the channels get different noise.
            noise = noise * NOISE_MULTIPLIER + NOISE_INCREMENT;
            const double hiss = static_cast<int32_t>(noise) * NOISE_SCALE;
            const double tone =
                BASS_LEVEL * std::sin(TWO_PI * BASS_HZ * t) +
                MIDDLE_LEVEL * swell * std::sin(TWO_PI * (MIDDLE_HZ + MIDDLE_SPREAD_HZ * c) * t) +
                PRESENCE_LEVEL * std::sin(TWO_PI * PRESENCE_HZ * t) + NOISE_LEVEL * hiss;
            samples[static_cast<size_t>(i * channels + c)] = static_cast<float>(tone);
        }
    }
    return samples;
}

std::vector<float> brightProgram(int rate, double seconds) {
    const auto frames = static_cast<int64_t>(seconds * rate);
    std::vector<float> samples = programSignal(frames, 2);
    uint32_t state = 7u;
    double previous = 0.0;
    for (int64_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const double white = static_cast<int32_t>(state) / 2147483648.0;
        // A burst fills the first tenth of each quarter second: at 44100 Hz, 1102 of every 11025
        // frames. The difference lies within ±2, so a burst adds up to 0.6 to a signal of up to
        // 0.5 and can pass full scale. The rate must be at least 4, or the remainder divides by
        // zero.
        const double burst = (i % (rate / 4)) < rate / 40 ? 0.3 * (white - previous) : 0.0;
        previous = white;
        samples[static_cast<size_t>(i * 2)] += static_cast<float>(burst);
        // Opposite signs put the burst in the difference of the channels, and it cancels in their
        // sum.
        samples[static_cast<size_t>(i * 2 + 1)] -= static_cast<float>(burst);
    }
    return samples;
}

// HOME must be set, as RendererTest::SetUp does. The two capture files are removed once read, so
// that folderEntries doesn't list them.
RunResult runVambrix(const std::vector<std::string>& args) {
    const std::string folder = std::getenv("HOME");
    const std::string errorFile = folder + "/.stderr.txt";
    const std::string outputFile = folder + "/.stdout.txt";
    // Bounded, so that a render that hangs fails its test instead of the run.
    std::string command = "timeout -k 5 120 " + shellQuoted(VAMBRIX_BINARY);
    for (const std::string& arg : args) {
        command += ' ';
        command += shellQuoted(arg);
    }
    command += " >";
    command += shellQuoted(outputFile);
    command += " 2>";
    command += shellQuoted(errorFile);
    // With no input to wait for, a read from standard input ends at once.
    command += " </dev/null";
    const int status = std::system(command.c_str());
    RunResult result;
    // system() gives a wait status, not an exit code. The shell reports a death by signal as 128
    // plus its number, so 139 is told below as signal 11.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.errorText = readText(errorFile);
    result.outputText = readText(outputFile);
    std::filesystem::remove(errorFile);
    std::filesystem::remove(outputFile);
    // Codes no run of vambrix ends with (timeout's and the shell's): said
    // in words, so that no test fails on a bare number.
    constexpr int TIMED_OUT = 124, CANNOT_RUN = 126, NOT_FOUND = 127, SIGNALLED = 128;
    if (result.exitCode == TIMED_OUT)
        ADD_FAILURE() << "vambrix ran past its time bound: " << command;
    else if (result.exitCode == CANNOT_RUN || result.exitCode == NOT_FOUND || result.exitCode < 0)
        ADD_FAILURE() << "could not run " << command << ": " << result.errorText;
    else if (result.exitCode > SIGNALLED)
        ADD_FAILURE() << "vambrix ended by signal " << result.exitCode - SIGNALLED << ": "
                      << result.errorText;
    return result;
}

std::vector<float> engineReference(const AudioData& input, const std::string& settingsFile,
                                   const std::string& statusPage, const std::string& presetFile) {
    // The preset is read in the callback handed to LoadedEngine, and an empty name leaves the
    // parameters as they come.
    vambrix::testing::LoadedEngine engine(settingsFile, statusPage, [&](EngineParams& params) {
        if (!presetFile.empty()) readSettingsFile(params, presetFile.c_str());
    });
    const int64_t frames = input.frames();
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) {
        left[i] = input.samples[static_cast<size_t>(i * input.channels)];
        // With one channel this is the same sample as the left one; with two it is 2i + 1.
        right[i] = input.samples[static_cast<size_t>(i * input.channels + input.channels - 1)];
    }
    // The same buffers serve as input and output, so the loop below reads the result from them.
    // The whole input is one block, and its frame count must fit in 32 bits.
    engine.processBlock(left.data(), right.data(), left.data(), right.data(),
                        static_cast<int32_t>(frames), REPLACE_OUTPUT);
    std::vector<float> output(input.samples.size());
    for (int64_t i = 0; i < frames; ++i) {
        output[static_cast<size_t>(i * input.channels)] = left[i];
        if (input.channels == 2) output[static_cast<size_t>(i * 2 + 1)] = right[i];
    }
    return output;
}

std::string presetPath(const std::string& name) {
    return std::string(VAMBRIX_PRESETS_DIR) + "/" + name + ".in";
}

std::vector<float> stereoSine(int64_t frames, int rate, double hz, double amplitude) {
    std::vector<float> samples(static_cast<size_t>(frames * 2));
    for (int64_t i = 0; i < frames; ++i) {
        // Unlike programSignal, this takes the file's own rate, so hz is the pitch heard.
        const auto value = static_cast<float>(amplitude * std::sin(TWO_PI * hz * i / rate));
        samples[static_cast<size_t>(2 * i)] = samples[static_cast<size_t>(2 * i + 1)] = value;
    }
    return samples;
}

double rms(const float* samples, size_t count) {
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    // No samples count as silence, which avoids dividing zero by zero.
    return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

// Takes an amplitude ratio, not a power: 0.5 gives about -6.02, and 0 gives minus infinity.
double decibels(double linear) { return 20.0 * std::log10(linear); }

// A file that can't be opened reads as an empty string, with no failure reported.
std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is written out before a
    // program is started to read it.
    std::ofstream(path, std::ios::binary) << text;
}

void RendererTest::SetUp() {
    temp_ = std::make_unique<vambrix::testing::TempFolder>();
    folder_ = temp_->path();
    if (const char* home = std::getenv("HOME")) savedHome_ = home;
    setenv("HOME", folder_.c_str(), 1);
}

void RendererTest::TearDown() {
    // HOME is put back before the folder goes, so it doesn't name a deleted one.
    setenv("HOME", savedHome_.c_str(), 1);
    temp_.reset();
}

std::vector<std::string> RendererTest::folderEntries(const std::string& sub) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path(sub)))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vambrix::tools::test
