/*
 * Scales floats to integer steps, rounds them and holds them at the ends of the range. The noise
 * state runs on from call to call, so a stream cut into blocks gets the same dither as one
 * converted at once.
 */
#include "audio_io/sample_quantizer.h"

#include <cmath>

namespace vambrix::tools {
namespace {

constexpr double INT16_STEPS = 32768.0;
constexpr double INT16_HIGHEST = 32767.0, INT16_LOWEST = -32768.0;
constexpr double INT24_STEPS = 8388608.0;
constexpr double INT24_HIGHEST = 8388607.0, INT24_LOWEST = -8388608.0;
constexpr int INT24_SHIFT = 8;  // 24 bits at the top of 32
constexpr double UNIFORM_SCALE = 1.0 / 4294967296.0;

// Rounded to the nearest step and held inside the range, counting the
// values held; not a number gives 0.
double roundAndHold(double steps, double lowest, double highest, size_t& held) {
    if (std::isnan(steps)) return 0.0;
    const double rounded = std::floor(steps + 0.5);
    // Checked after rounding: 32767.3 becomes 32767 and is not counted, while an input of 1.0
    // gives 32768 and is held at 32767.
    if (rounded >= lowest && rounded <= highest) return rounded;
    ++held;
    return rounded > highest ? highest : lowest;
}

}  // namespace

double SampleQuantizer::triangularNoise() {
    const auto uniform = [this] {
        // These xorshift steps never turn a nonzero state into 0, where it would stay.
        noiseState_ ^= noiseState_ << 13;
        noiseState_ ^= noiseState_ >> 17;
        noiseState_ ^= noiseState_ << 5;
        return noiseState_ * UNIFORM_SCALE;
    };
    // Drawn in its own statement, because C++ leaves the order of a subtraction's operands open.
    const double first = uniform();
    return first - uniform();
}

size_t SampleQuantizer::toInt16(const float* in, size_t count, int16_t* out) {
    size_t held = 0;
    for (size_t i = 0; i < count; ++i) {
        double steps = static_cast<double>(in[i]) * INT16_STEPS;
        if (dither_) steps += triangularNoise();
        out[i] = static_cast<int16_t>(roundAndHold(steps, INT16_LOWEST, INT16_HIGHEST, held));
    }
    return held;
}

size_t SampleQuantizer::toInt24(const float* in, size_t count, int32_t* out) {
    size_t held = 0;
    for (size_t i = 0; i < count; ++i) {
        const double steps = static_cast<double>(in[i]) * INT24_STEPS;
        const auto value =
            static_cast<int32_t>(roundAndHold(steps, INT24_LOWEST, INT24_HIGHEST, held));
        // Shifted as unsigned to keep the bit pattern: -1 becomes 0xFFFFFF00.
        out[i] = static_cast<int32_t>(static_cast<uint32_t>(value) << INT24_SHIFT);
    }
    return held;
}

}  // namespace vambrix::tools
