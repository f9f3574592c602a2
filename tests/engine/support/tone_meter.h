// Measures the gain of a system at one frequency: drives it with a cosine
// of amplitude 1 and correlates its output with the cosine and the sine of
// the same frequency over a window that holds a whole number of periods
// (one second does for every whole-hertz frequency, a tenth of a second for
// multiples of 10 Hz).
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace vambrix::testing {

inline constexpr int32_t TONE_RATE = 44100;
inline constexpr int32_t ONE_SECOND = 44100;
inline constexpr int32_t TENTH_SECOND = 4410;
inline constexpr double TONE_PHASE = 0.3;  // keeps the half-rate tone off its zeros

// `step(input)` runs the system for one frame and returns its output.
template <class Step>
double toneGain(int32_t frequencyHz, int32_t settleFrames, int32_t measureFrames, Step&& step) {
    const double omega = 2 * std::numbers::pi * frequencyHz / TONE_RATE;
    for (int32_t n = 0; n < settleFrames; ++n) step(std::cos(omega * n + TONE_PHASE));
    double inPhase = 0.0;
    double quadrature = 0.0;
    for (int32_t n = settleFrames; n < settleFrames + measureFrames; ++n) {
        const double phase = omega * n + TONE_PHASE;
        const double y = step(std::cos(phase));
        inPhase += y * std::cos(phase);
        quadrature += y * std::sin(phase);
    }
    const bool halfRate = 2 * frequencyHz == TONE_RATE;
    const double scale = (halfRate ? 1.0 : 2.0) / measureFrames;
    const double amplitude = std::hypot(inPhase, quadrature) * scale;
    // At half the rate the cosine is sampled at cos(TONE_PHASE) only.
    return halfRate ? amplitude / std::cos(TONE_PHASE) : amplitude;
}

inline double gainDb(double gain) { return 20 * std::log10(gain); }

}  // namespace vambrix::testing
