// Plays a raw signal through the built DSP plug-in as the player does:
// loads the library, activates module 0 (which reads the settings file at
// its fixed place) and hands it the signal as 16-bit stereo at 44100 Hz in
// player-sized buffers. Built for Linux and both Windows architectures, so
// that the plug-in's outputs can be compared sample for sample.
//
//   dsp_driver process LIBRARY INPUT OUTPUT
//
// INPUT is raw float32 stereo, turned into 16-bit samples (rounded, held at
// full scale); OUTPUT is the processed 16-bit samples as raw float32
// (s / 32768, exact), so one comparer serves every driver.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include "tests/support/dsp_test_host.h"
#include "tests/windows/raw_signal.h"

namespace {

constexpr int PLAYER_BUFFER_FRAMES = 576;
constexpr int CHANNELS = 2;
constexpr double INPUT_SCALE = 32767.0;
constexpr double LOWEST = -32768.0;
constexpr double HIGHEST = 32767.0;
constexpr float OUTPUT_SCALE = 1.0f / 32768.0f;

std::vector<int16_t> toInt16(const std::vector<float>& samples) {
    std::vector<int16_t> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(), [](float s) {
        const double scaled = std::clamp(std::nearbyint(s * INPUT_SCALE), LOWEST, HIGHEST);
        return static_cast<int16_t>(scaled);
    });
    return out;
}

std::vector<float> toFloat(const std::vector<int16_t>& samples) {
    std::vector<float> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(),
                   [](int16_t s) { return static_cast<float>(s) * OUTPUT_SCALE; });
    return out;
}

void play(const vambrix::testing::DspHost& host, std::vector<int16_t>& interleaved) {
    const int frames = static_cast<int>(interleaved.size() / CHANNELS);
    for (int done = 0; done < frames; done += PLAYER_BUFFER_FRAMES) {
        const int count = std::min(PLAYER_BUFFER_FRAMES, frames - done);
        host.processStereo16(interleaved.data() + static_cast<size_t>(done) * CHANNELS, count);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::strcmp(argv[1], "process") != 0) {
        std::fprintf(stderr, "usage: dsp_driver process LIBRARY INPUT OUTPUT\n");
        return 2;
    }
    try {
        std::vector<int16_t> samples = toInt16(vambrix::testing::readRawSignal(argv[3]));
        const vambrix::testing::DspHost host(argv[2]);
        host.init();
        play(host, samples);
        host.quit();
        vambrix::testing::writeRawSignal(argv[4], toFloat(samples));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dsp_driver: %s\n", error.what());
        return 1;
    }
    return 0;
}
