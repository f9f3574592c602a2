/*
 * Generates a repeatable stereo input and plays it through a host in place. The signal depends
 * only on the frame count, so two hosts given equal lengths get identical input and their outputs
 * can be compared directly.
 */
#include "tests/winamp/test_signals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vambrix::testing {

#if defined(_WIN32)
// The Windows test programs sit beside the DLL they load.
std::filesystem::path builtLibraryPath() { return runningProgramFolder() / DSP_LIBRARY_PATH; }
#else
std::filesystem::path builtLibraryPath() { return DSP_LIBRARY_PATH; }
#endif

namespace {

constexpr double TONE_AMPLITUDE = 32000;
constexpr double LEFT_TONE_HZ = 220;
constexpr double RIGHT_TONE_HZ = 3100;
constexpr double RATE_HZ = 44100;
constexpr int EXTREME_SPACING = 997;
constexpr std::array<int16_t, 3> EXTREMES = {32767, -32767, -32768};
// The 0 entry makes playback include an empty buffer.
constexpr std::array<int, 6> BUFFER_FRAMES = {576, 1, 1152, 333, 0, 4410};

// The amplitude stays below 32767, so the cast cannot overflow; it truncates toward zero.
int16_t tone(double hz, int frame) {
    return static_cast<int16_t>(
        TONE_AMPLITUDE * std::sin(2 * std::numbers::pi * hz * frame / RATE_HZ));
}

}  // namespace

const char* const LOUD_SETTINGS =
    "OutSwitchB1 = 1\nOutSwitchB2 = 1\nOutSwitchB3 = 1\nOutSwitchB4 = 1\nOutSwitchB5 = 1\n"
    "FinalGain = 12\nfinal_threshold = 6\nfinal_slowrelease = 0.01\nPreEmpUS = 50\n";

std::vector<int16_t> loudStereoSignal(int frames) {
    std::vector<int16_t> interleaved(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        interleaved[2 * i] = tone(LEFT_TONE_HZ, i);
        interleaved[2 * i + 1] = tone(RIGHT_TONE_HZ, i);
        // Overwrites both channels: frame 0 gets 32767, frame 997 gets -32767, frame 1994 gets
        // -32768, and frame 2991 starts over at 32767.
        if (i % EXTREME_SPACING == 0) {
            const int16_t extreme = EXTREMES[(i / EXTREME_SPACING) % EXTREMES.size()];
            interleaved[2 * i] = extreme;
            interleaved[2 * i + 1] = extreme;
        }
    }
    return interleaved;
}

void playInBuffers(const DspHost& host, std::vector<int16_t>& interleaved) {
    const int frames = static_cast<int>(interleaved.size() / 2);
    int done = 0;
    for (size_t n = 0; done < frames; ++n) {
        // The last buffer is cut to what remains: 1000 frames go out as 576, 1 and 423. An empty
        // buffer leaves done unchanged, but n still advances, so the loop ends.
        const int count = std::min(BUFFER_FRAMES[n % BUFFER_FRAMES.size()], frames - done);
        host.processStereo16(interleaved.data() + 2 * done, count);
        done += count;
    }
}

}  // namespace vambrix::testing
