// ModifySamples: which buffers the module processes, which it passes by
// untouched, and what the processed ones come back as.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/engine_state.h"
#include "tests/support/dsp_test_host.h"
#include "tests/winamp/reference_engine.h"
#include "tests/winamp/test_signals.h"

namespace vambrix::testing {
namespace {

struct Format {
    int nch;
    int bps;
    int srate;
};

// Everything but 16-bit stereo at 44100 Hz.
constexpr Format PASSED_FORMATS[] = {
    {1, 16, 44100}, {2, 8, 44100}, {2, 24, 44100}, {2, 16, 48000}, {2, 16, 22050},
};

constexpr int PATTERN_STEP = 37;
constexpr int PATTERN_OFFSET = 11;

std::vector<unsigned char> bytePattern(size_t size) {
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(i * PATTERN_STEP + PATTERN_OFFSET);
    }
    return bytes;
}

size_t bufferBytes(const Format& f, int frames) {
    return static_cast<size_t>(frames) * f.nch * f.bps / 8;
}

// Hands the module buffers of every passed format, `frames` frames each.
void passFramesOfOtherFormats(const DspHost& host, int frames) {
    for (const Format& f : PASSED_FORMATS) {
        std::vector<unsigned char> buffer = bytePattern(bufferBytes(f, frames));
        host.modifySamples(buffer.data(), frames, f.bps, f.nch, f.srate);
    }
}

size_t firstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
}

class DspPlaying : public ::testing::Test {
protected:
    DspSession dsp;
};

TEST_F(DspPlaying, OtherFormatsPassByteForByteAndKeepTheirLength) {
    constexpr int FRAMES = 1000;
    ASSERT_EQ(dsp.initWith(LOUD_SETTINGS), 0);
    for (const Format& f : PASSED_FORMATS) {
        const std::vector<unsigned char> original = bytePattern(bufferBytes(f, FRAMES));
        std::vector<unsigned char> buffer = original;
        EXPECT_EQ(dsp.host.modifySamples(buffer.data(), FRAMES, f.bps, f.nch, f.srate), FRAMES)
            << f.nch << " channels, " << f.bps << " bits, " << f.srate << " Hz";
        EXPECT_EQ(buffer, original)
            << f.nch << " channels, " << f.bps << " bits, " << f.srate << " Hz";
    }
}

TEST_F(DspPlaying, BufferWithoutFramesIsLeftAlone) {
    constexpr int GUARD_FRAMES = 8;
    ASSERT_EQ(dsp.initWith(LOUD_SETTINGS), 0);
    const std::vector<int16_t> original = loudStereoSignal(GUARD_FRAMES);
    for (const int numsamples : {0, -1}) {
        std::vector<int16_t> buffer = original;
        EXPECT_EQ(dsp.host.processStereo16(buffer.data(), numsamples), numsamples);
        EXPECT_EQ(buffer, original) << numsamples << " frames";
    }
}

TEST_F(DspPlaying, DefaultsWithoutSettingsFileGiveSilence) {
    constexpr int FRAMES = 2 * FRAMES_PER_REFRESH + 1000;
    ASSERT_EQ(dsp.host.init(), 0);
    std::vector<int16_t> buffer = loudStereoSignal(FRAMES);
    playInBuffers(dsp.host, buffer);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](int16_t s) { return s == 0; }));
}

// Both ends of the 16-bit path around the engine's one frame loop: the
// plug-in's output equals an engine in this process run over the same
// samples, across buffer boundaries and the refreshes of the frame loop.
TEST_F(DspPlaying, OutputMatchesTheFrameLoopSampleForSample) {
    constexpr int FRAMES = 3 * FRAMES_PER_REFRESH + 500;
    dsp.home.writeSettings(LOUD_SETTINGS);
    const std::vector<int16_t> input = loudStereoSignal(FRAMES);
    const std::vector<int16_t> expected =
        referenceStereo16(dsp.home.settingsFile(), dsp.home.path() / "reference.html", input);

    ASSERT_EQ(dsp.host.init(), 0);
    std::vector<int16_t> played = input;
    playInBuffers(dsp.host, played);

    const size_t at = firstDifference(played, expected);
    EXPECT_EQ(at, played.size()) << "first difference at sample " << at;
    const auto atLimit = [](int16_t s) { return s == 32767 || s == -32768; };
    EXPECT_GT(std::count_if(played.begin(), played.end(), atLimit), 0)
        << "the output never reached full scale, so saturation went untested";
}

// While other formats play, the engine stands still: no refresh, no state
// change, so the next 16-bit buffer comes out as if they had never come.
TEST(DspOtherFormats, LeaveTheEngineAsItWas) {
    constexpr int PASSED_FRAMES = 2 * FRAMES_PER_REFRESH;
    constexpr int PLAYED_FRAMES = 20000;
    DspSession interrupted;
    DspSession straight;
    ASSERT_EQ(interrupted.initWith(LOUD_SETTINGS), 0);
    ASSERT_EQ(straight.initWith(LOUD_SETTINGS), 0);

    std::vector<int16_t> first = loudStereoSignal(PLAYED_FRAMES);
    std::vector<int16_t> firstStraight = first;
    playInBuffers(interrupted.host, first);
    playInBuffers(straight.host, firstStraight);

    std::filesystem::remove(interrupted.home.statusPage());
    passFramesOfOtherFormats(interrupted.host, PASSED_FRAMES);
    EXPECT_FALSE(std::filesystem::exists(interrupted.home.statusPage()));

    std::vector<int16_t> after = loudStereoSignal(PLAYED_FRAMES);
    std::vector<int16_t> afterStraight = after;
    playInBuffers(interrupted.host, after);
    playInBuffers(straight.host, afterStraight);
    EXPECT_EQ(firstDifference(after, afterStraight), after.size());
}

// Quit leaves the engine as it is: deactivating and reactivating the module
// carries every memory and delay over.
TEST(DspQuit, KeepsTheEngineForTheNextInit) {
    constexpr int FRAMES = 30000;
    DspSession reactivated;
    DspSession straight;
    const std::vector<int16_t> input = loudStereoSignal(2 * FRAMES);

    ASSERT_EQ(reactivated.initWith(LOUD_SETTINGS), 0);
    std::vector<int16_t> before(input.begin(), input.begin() + 2 * FRAMES);
    std::vector<int16_t> after(input.begin() + 2 * FRAMES, input.end());
    playInBuffers(reactivated.host, before);
    reactivated.host.quit();
    ASSERT_EQ(reactivated.host.init(), 0);
    playInBuffers(reactivated.host, after);
    before.insert(before.end(), after.begin(), after.end());

    ASSERT_EQ(straight.initWith(LOUD_SETTINGS), 0);
    std::vector<int16_t> played = input;
    playInBuffers(straight.host, played);
    EXPECT_EQ(firstDifference(before, played), played.size());
}

}  // namespace
}  // namespace vambrix::testing
