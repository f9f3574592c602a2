// Measures the gain of a system at one frequency: drives it with a cosine
// of amplitude 1 and correlates its output with the cosine and the sine of
// the same frequency over one second, which is a whole number of periods
// for every whole-hertz frequency.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace vambrix::testing {

inline constexpr int32_t TONE_MEASURE_FRAMES = 44100;
inline constexpr double TONE_PHASE = 0.3;  // keeps the half-rate tone off its zeros

// `step(input)` runs the system for one frame and returns its output.
template <class Step>
double toneGain(int32_t frequencyHz, int32_t settleFrames, Step&& step) {
    const double omega = 2 * std::numbers::pi * frequencyHz / TONE_MEASURE_FRAMES;
    for (int32_t n = 0; n < settleFrames; ++n) step(std::cos(omega * n + TONE_PHASE));
    double inPhase = 0.0;
    double quadrature = 0.0;
    for (int32_t n = settleFrames; n < settleFrames + TONE_MEASURE_FRAMES; ++n) {
        const double phase = omega * n + TONE_PHASE;
        const double y = step(std::cos(phase));
        inPhase += y * std::cos(phase);
        quadrature += y * std::sin(phase);
    }
    const bool halfRate = 2 * frequencyHz == TONE_MEASURE_FRAMES;
    const double scale = halfRate ? 1.0 / TONE_MEASURE_FRAMES : 2.0 / TONE_MEASURE_FRAMES;
    const double amplitude = std::hypot(inPhase, quadrature) * scale;
    // At half the rate the cosine is sampled at cos(TONE_PHASE) only.
    return halfRate ? amplitude / std::cos(TONE_PHASE) : amplitude;
}

inline double gainDb(double gain) { return 20 * std::log10(gain); }

}  // namespace vambrix::testing
