// Unit conversions, one definition each: decibels and gain factors, rates
// in dB per second and per-frame factors, seconds and one-pole
// coefficients at the engine's sample rate. Each is the one expression the
// engine and every host compute it with, so a value converted anywhere has
// the same bits. Includes nothing of the engine: every folder may use it.
#pragma once

#include <cmath>
#include <cstdint>

namespace vambrix {

// The engine's one sample rate: every time constant is computed for it.
inline constexpr int32_t SAMPLE_RATE = 44100;

// Decibels per decade of a gain factor (20 log10 of an amplitude ratio).
inline constexpr double DB_PER_DECADE = 20.0;

// A rate of r dB per second is a per-frame factor of 10^(r / RATE_DB_SCALE).
inline constexpr double RATE_DB_SCALE = DB_PER_DECADE * SAMPLE_RATE;  // 882000

// A level in dB as a gain factor, and back (a factor of 0 is -infinity dB,
// a negative one not a number).
inline double gainFromDecibels(double decibels) { return std::pow(10.0, decibels / DB_PER_DECADE); }
inline double decibelsFromGain(double gain) { return DB_PER_DECADE * std::log10(gain); }

// How many dB a gain factor takes away: positive below a factor of 1.
inline double reductionDecibels(double gain) { return -DB_PER_DECADE * std::log10(gain); }

// A rate in dB per second as the factor one frame multiplies by, and back.
inline double factorFromRate(double decibelsPerSecond) {
    return std::pow(10.0, decibelsPerSecond / RATE_DB_SCALE);
}
inline double rateFromFactor(double factor) { return std::log10(factor) * RATE_DB_SCALE; }

// A time constant in seconds as the coefficient of a one-pole step (the
// memory keeps this much of itself each frame), and back.
inline double coefficientFromTime(double seconds) { return std::exp(-1.0 / (seconds * SAMPLE_RATE)); }
inline double timeFromCoefficient(double coefficient) {
    return -1.0 / (std::log(coefficient) * SAMPLE_RATE);
}

}  // namespace vambrix
