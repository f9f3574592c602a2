/*
 * Sums five steady sines per channel, adds noise in some half-second phrases, then applies a slow
 * swell or silence. Tones and level depend on the frame index alone, while the noise generator
 * carries state from frame to frame, so the same seed repeats the signal.
 */
#include "bench/program_signal.h"

#include <cmath>
#include <numbers>

namespace vambrix::bench {
namespace {

constexpr double RATE = 44100.0;
constexpr double TONES_HZ[] = {55.0, 220.0, 880.0, 3520.0, 9000.0};
constexpr double TONE_LEVEL = 0.12;
constexpr double NOISE_LEVEL = 0.25;
constexpr int32_t PHRASE_FRAMES = 22050;  // half a second per phrase

// Small linear congruential generator: the same numbers on every build.
struct Lcg {
    uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        // Dropping the low 8 bits, the least random in such a generator, leaves 24 bits, which
        // scale to -1 up to just under 1.
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

}  // namespace

StereoBuffer programSignal(int32_t frames, uint32_t seed) {
    StereoBuffer out;
    out.left.resize(static_cast<size_t>(frames));
    out.right.resize(static_cast<size_t>(frames));
    Lcg noise{seed};
    for (int32_t n = 0; n < frames; ++n) {
        const int32_t phrase = n / PHRASE_FRAMES;
        const double t = n / RATE;
        const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.3 * t);
        // Phrase 6 (3.0 to 3.5 s) is the first pause and phrase 2 the first burst. In phrase 27
        // both hold: the output is silent, yet the noise still advances.
        const bool pause = phrase % 7 == 6;
        const bool burst = phrase % 5 == 2;
        double l = 0.0;
        double r = 0.0;
        for (size_t k = 0; k < std::size(TONES_HZ); ++k) {
            const double phase = 2 * std::numbers::pi * TONES_HZ[k] * t;
            l += TONE_LEVEL * std::sin(phase + static_cast<double>(k));
            r += TONE_LEVEL * std::sin(phase * 1.002 + static_cast<double>(2 * k));
        }
        if (burst) {
            l += NOISE_LEVEL * noise.next();
            r += NOISE_LEVEL * noise.next();
        }
        const double gain = pause ? 0.0 : envelope;
        out.left[static_cast<size_t>(n)] = static_cast<float>(l * gain);
        out.right[static_cast<size_t>(n)] = static_cast<float>(r * gain);
    }
    return out;
}

}  // namespace vambrix::bench
