// End to end: what the renderer does to the stream around the engine:
// resampling, the engine's delay, the pre-roll, integer output.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "renderer_fixture.h"

namespace vambrix::tools::test {
namespace {

constexpr int ENGINE_RATE = 44100;
constexpr int WAV16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int WAV_FLOAT = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr int STEREO = 2;

// ---------------------------------------------------------------------------
// Any rate: resampled to the engine's rate and back, the output keeps the
// input's rate and length.

class RenderRateTest : public RendererTest, public ::testing::WithParamInterface<int> {};

TEST_P(RenderRateTest, OutputKeepsRateAndLength) {
    const int rate = GetParam();
    // An odd length, so that no rate ratio divides it evenly.
    const int64_t frames = rate + rate / 3 + 7;
    writeAudio(path("in.wav"), {rate, STEREO, WAV16, programSignal(frames, STEREO)});
    const RunResult run = runVambrix({"process", path("in.wav"), path("out.wav"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const AudioData output = readAudio(path("out.wav"));
    EXPECT_EQ(output.sampleRate, rate);
    EXPECT_EQ(output.frames(), frames);
    EXPECT_GT(rms(output.samples), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Rates, RenderRateTest, ::testing::Values(22050, 44100, 48000, 96000));

// ---------------------------------------------------------------------------
// Alignment: with the engine's delay taken off, an impulse comes out where
// it went in.

// At the engine's rate the response starts exactly at the impulse and
// peaks one frame later; resampling rings before the peak, so there the
// peak is taken, within the engine's one frame at the file's rate.
struct ImpulseCase {
    const char* name;
    int rate;
    std::vector<std::string> options;
    int64_t expectedShift;  // frames after the input's position
    int64_t tolerance;
    bool byPeak;  // else by the first frame above a share of the peak
};

void PrintTo(const ImpulseCase& c, std::ostream* os) { *os << c.name; }

constexpr int64_t ENGINE_DELAY = 2204 + 87 + 43;
constexpr int64_t IMPULSE_AT = 30001;
constexpr float IMPULSE_HEIGHT = 0.5f;
constexpr double ONSET_SHARE = 0.05;  // of the largest output sample
constexpr int64_t RESAMPLED_TOLERANCE = 3;

const ImpulseCase IMPULSE_CASES[] = {
    {"EngineRate", 44100, {}, 0, 0, false},
    {"Resampled22k", 22050, {}, 0, RESAMPLED_TOLERANCE, true},
    {"Resampled48k", 48000, {}, 0, RESAMPLED_TOLERANCE, true},
    {"Resampled96k", 96000, {}, 0, RESAMPLED_TOLERANCE, true},
    {"KeepLatency", 44100, {"--keep-latency"}, ENGINE_DELAY, 0, false},
};

int64_t peakFrame(const AudioData& audio) {
    int64_t peak = 0;
    for (int64_t i = 0; i < audio.frames(); ++i)
        if (std::fabs(audio.samples[static_cast<size_t>(i * audio.channels)]) >
            std::fabs(audio.samples[static_cast<size_t>(peak * audio.channels)]))
            peak = i;
    return peak;
}

int64_t onsetFrame(const AudioData& audio) {
    const float largest =
        std::fabs(audio.samples[static_cast<size_t>(peakFrame(audio) * audio.channels)]);
    for (int64_t i = 0; i < audio.frames(); ++i)
        if (std::fabs(audio.samples[static_cast<size_t>(i * audio.channels)]) >
            ONSET_SHARE * largest)
            return i;
    return -1;
}

class RenderImpulseTest : public RendererTest, public ::testing::WithParamInterface<ImpulseCase> {};

TEST_P(RenderImpulseTest, ImpulseComesOutAtItsPosition) {
    const ImpulseCase& c = GetParam();
    const int64_t at = IMPULSE_AT * c.rate / ENGINE_RATE;
    AudioData input{c.rate, STEREO, WAV_FLOAT,
                    std::vector<float>(static_cast<size_t>(2 * c.rate * STEREO))};
    input.samples[static_cast<size_t>(at * STEREO)] = IMPULSE_HEIGHT;
    input.samples[static_cast<size_t>(at * STEREO + 1)] = IMPULSE_HEIGHT;
    writeAudio(path("in.wav"), input);

    std::vector<std::string> args = {"process", path("in.wav"), path("out.wav"), "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(runVambrix(args).exitCode, 0);
    const AudioData output = readAudio(path("out.wav"));
    ASSERT_EQ(output.frames(), input.frames());
    const int64_t found = c.byPeak ? peakFrame(output) : onsetFrame(output);
    EXPECT_NEAR(static_cast<double>(found), static_cast<double>(at + c.expectedShift),
                static_cast<double>(c.tolerance));
}

INSTANTIATE_TEST_SUITE_P(Alignment, RenderImpulseTest, ::testing::ValuesIn(IMPULSE_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// The raw mode is the plug-in's stream, at any rate: no resampling, the
// delay kept, the start-up of a freshly loaded engine.
TEST_F(RendererTest, RawModeEqualsTheEngineAtTheFilesOwnRate) {
    constexpr int OWN_RATE = 48000;
    writeAudio(path("in.wav"), {OWN_RATE, STEREO, WAV_FLOAT, programSignal(OWN_RATE, STEREO)});
    const RunResult run = runVambrix({"process", path("in.wav"), path("out.wav"), "--no-resample",
                                      "--keep-latency", "--preroll", "0", "--ceiling", "off", "-q"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_NE(run.errorText.find("time constants"), std::string::npos) << run.errorText;
    EXPECT_EQ(readAudio(path("out.wav")).samples,
              engineReference(readAudio(path("in.wav")), defaultPresetPath()));
}

// ---------------------------------------------------------------------------
// Pre-roll: a freshly loaded engine fades in over its first second or so;
// after the pre-roll the output starts at its settled level.

struct PrerollCase {
    const char* name;
    std::vector<std::string> options;
    double lowestStartDb;  // start level against the settled level
    double highestStartDb;
};

void PrintTo(const PrerollCase& c, std::ostream* os) { *os << c.name; }

const PrerollCase PREROLL_CASES[] = {
    {"DefaultPreroll", {}, -1.0, 1.0},
    {"NoPreroll", {"--preroll", "0"}, -200.0, -6.0},
};

class RenderPrerollTest : public RendererTest, public ::testing::WithParamInterface<PrerollCase> {};

TEST_P(RenderPrerollTest, StartLevelAgainstSettledLevel) {
    constexpr int64_t FRAMES = 5 * ENGINE_RATE;
    constexpr size_t START_FRAMES = ENGINE_RATE / 10;
    constexpr size_t SETTLED_FRAMES = ENGINE_RATE;
    const PrerollCase& c = GetParam();
    writeAudio(path("in.wav"),
               {ENGINE_RATE, STEREO, WAV_FLOAT, stereoSine(FRAMES, ENGINE_RATE, 1000.0, 0.1)});
    std::vector<std::string> args = {"process", path("in.wav"), path("out.wav"), "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(runVambrix(args).exitCode, 0);

    const std::vector<float> out = readAudio(path("out.wav")).samples;
    const double start = rms(out.data(), START_FRAMES * STEREO);
    const double settled =
        rms(out.data() + out.size() - SETTLED_FRAMES * STEREO, SETTLED_FRAMES * STEREO);
    const double startDb = decibels(start) - decibels(settled);
    EXPECT_GE(startDb, c.lowestStartDb);
    EXPECT_LE(startDb, c.highestStartDb);
}

INSTANTIATE_TEST_SUITE_P(Preroll, RenderPrerollTest, ::testing::ValuesIn(PREROLL_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// The largest change of slope from frame to frame in one channel of
// interleaved stereo, over [first, first + count).
double largestSecondDifference(const std::vector<float>& stereo, size_t first, size_t count) {
    double largest = 0.0;
    for (size_t i = first + 2; i < first + count; ++i) {
        const double bend = static_cast<double>(stereo[i * STEREO]) -
                            2.0 * stereo[(i - 1) * STEREO] + stereo[(i - 2) * STEREO];
        largest = std::max(largest, std::fabs(bend));
    }
    return largest;
}

// After the pre-roll the engine's filters and look-ahead lines must hold
// audio that leads into frame 0, or the output starts with a jump. A low
// sine bends smoothly everywhere; its first frames out must bend no more
// than frames a few seconds in, at any of the rates the engine is fed.
class PrerollContinuityTest : public RendererTest, public ::testing::WithParamInterface<int> {};

TEST_P(PrerollContinuityTest, OutputStartsOnTheSameSmoothCurve) {
    const int rate = GetParam();
    constexpr double LOW_HZ = 97.3, AMPLITUDE = 0.3;  // no whole number of periods in 3 s
    constexpr double START_SECONDS = 0.01, LATER_SECONDS = 4.0, FILE_SECONDS = 6.0;
    constexpr double ALLOWED_BEND_RATIO = 2.0;
    const auto frames = static_cast<int64_t>(FILE_SECONDS * rate);
    writeAudio(path("in.wav"),
               {rate, STEREO, WAV_FLOAT, stereoSine(frames, rate, LOW_HZ, AMPLITUDE)});
    ASSERT_EQ(runVambrix({"process", path("in.wav"), path("out.wav"), "-q"}).exitCode, 0);

    const std::vector<float> out = readAudio(path("out.wav")).samples;
    const auto stretch = static_cast<size_t>(START_SECONDS * rate);
    const double startBend = largestSecondDifference(out, 0, stretch);
    const double laterBend =
        largestSecondDifference(out, static_cast<size_t>(LATER_SECONDS * rate), stretch);
    EXPECT_LE(startBend, ALLOWED_BEND_RATIO * laterBend)
        << "first frames " << out[0] << ", " << out[STEREO] << ", " << out[2 * STEREO];
}

INSTANTIATE_TEST_SUITE_P(Rates, PrerollContinuityTest, ::testing::Values(44100, 48000));

// ---------------------------------------------------------------------------
// 16-bit output: beyond full scale it holds at the end of the range, never
// wraps to the other sign; silence is dithered unless asked not to be.

std::vector<int16_t> readInt16(const std::string& file) {
    SF_INFO info{};
    SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
    std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
    if (sf != nullptr) {
        sf_readf_short(sf, samples.data(), info.frames);
        sf_close(sf);
    }
    return samples;
}

TEST_F(RendererTest, SixteenBitOutputHoldsAtFullScale) {
    constexpr double FULL_SCALE_MARGIN = 2.0 / 32768;
    constexpr float SIGN_CHECK_LEVEL = 0.5f;
    const std::string settings = path("hot.in");
    writeText(settings, readText(defaultPresetPath()) + "\nFinalGain = 12\nfinal_threshold = 6\n");
    writeAudio(path("in.wav"),
               {ENGINE_RATE, STEREO, WAV16, programSignal(2 * ENGINE_RATE, STEREO)});
    const std::vector<std::string> common = {"--settings", settings, "--ceiling", "off", "-q"};
    std::vector<std::string> asFloat = {"process", path("in.wav"), path("ref.wav"), "--bits",
                                        "32f"};
    std::vector<std::string> as16 = {"process", path("in.wav"), path("out.wav")};
    asFloat.insert(asFloat.end(), common.begin(), common.end());
    as16.insert(as16.end(), common.begin(), common.end());
    ASSERT_EQ(runVambrix(asFloat).exitCode, 0);
    ASSERT_EQ(runVambrix(as16).exitCode, 0);

    const std::vector<float> reference = readAudio(path("ref.wav")).samples;
    const std::vector<int16_t> out = readInt16(path("out.wav"));
    ASSERT_EQ(out.size(), reference.size());
    int beyondFullScale = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (reference[i] > 1.0 + FULL_SCALE_MARGIN) {
            ++beyondFullScale;
            EXPECT_EQ(out[i], 32767) << i;
        } else if (reference[i] < -1.0 - FULL_SCALE_MARGIN) {
            ++beyondFullScale;
            EXPECT_EQ(out[i], -32768) << i;
        }
        if (std::fabs(reference[i]) > SIGN_CHECK_LEVEL) {
            EXPECT_EQ(out[i] > 0, reference[i] > 0) << i;
        }
    }
    EXPECT_GT(beyondFullScale, 0) << "the settings must drive the output past full scale";
}

struct DitherCase {
    const char* name;
    std::vector<std::string> options;
    bool expectNoise;
};

void PrintTo(const DitherCase& c, std::ostream* os) { *os << c.name; }

const DitherCase DITHER_CASES[] = {
    {"Dithered", {}, true},
    {"NoDither", {"--no-dither"}, false},
};

class RenderDitherTest : public RendererTest, public ::testing::WithParamInterface<DitherCase> {};

// The engine's output for silence lies far below one 16-bit step, so
// what the file holds is the dither alone: at most one step either way.
TEST_P(RenderDitherTest, SilenceIsDitheredUnlessTurnedOff) {
    const DitherCase& c = GetParam();
    writeAudio(path("in.wav"), {ENGINE_RATE, STEREO, WAV16,
                                std::vector<float>(static_cast<size_t>(ENGINE_RATE * STEREO))});
    std::vector<std::string> args = {"process", path("in.wav"), path("out.wav"), "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(runVambrix(args).exitCode, 0);
    const std::vector<int16_t> out = readInt16(path("out.wav"));
    int nonZero = 0;
    for (int16_t s : out) {
        EXPECT_LE(std::abs(s), 1);
        nonZero += s != 0;
    }
    EXPECT_EQ(nonZero > 0, c.expectNoise) << nonZero;
}

INSTANTIATE_TEST_SUITE_P(Dither, RenderDitherTest, ::testing::ValuesIn(DITHER_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vambrix::tools::test
