#include "knobs/display_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/units.h"

namespace vambrix::knobs {
namespace {

// Above these magnitudes the integer digits alone would not fit.
constexpr double POSITIVE_LIMIT = 99999999.0;
constexpr double NEGATIVE_LIMIT = 9999999.0;
constexpr uint64_t DECIMAL_BASE = 10;

constexpr const char* TOO_LARGE_TEXT = "Huge!";
constexpr const char* NOT_A_NUMBER_TEXT = "NaN";
constexpr const char* SILENCE_TEXT = "-oo";

char decimalDigit(uint64_t n) { return static_cast<char>('0' + n % DECIMAL_BASE); }

// Writes the integer digits of `magnitude` that fit into the count (most
// significant digits are dropped first), and returns the new count.
std::size_t writeIntegerDigits(double magnitude, std::size_t counted, char*& out) {
    char reversed[DISPLAY_CHARS];
    std::size_t digits = 0;
    auto integer = static_cast<uint64_t>(std::floor(magnitude));
    do {
        reversed[digits++] = decimalDigit(integer);
        integer /= DECIMAL_BASE;
        ++counted;
    } while (integer > 0 && counted < DISPLAY_CHARS);
    while (digits > 0) *out++ = reversed[--digits];
    return counted;
}

// Fills the characters left with the integer digits of the fraction times
// 10^left, leading zeros included.
void writeFractionDigits(double magnitude, std::size_t left, char* out) {
    const double scaled = std::fmod(magnitude, 1.0) * std::pow(10.0, static_cast<double>(left));
    auto fraction = static_cast<uint64_t>(scaled);
    for (std::size_t i = left; i > 0; --i) {
        out[i - 1] = decimalDigit(fraction);
        fraction /= DECIMAL_BASE;
    }
    out[left] = '\0';
}

}  // namespace

void float2string(float value, char* text) {
    double magnitude = value;
    if (std::isnan(magnitude)) {
        std::strcpy(text, NOT_A_NUMBER_TEXT);
        return;
    }
    const bool negative = magnitude < 0;
    std::size_t counted = 0;
    char* out = text;
    if (negative) {
        magnitude = -magnitude;
        *out++ = '-';
        ++counted;
    }
    if (magnitude > (negative ? NEGATIVE_LIMIT : POSITIVE_LIMIT)) {
        std::strcpy(text, TOO_LARGE_TEXT);
        return;
    }
    ++counted;  // the point
    counted = writeIntegerDigits(magnitude, counted, out);
    *out++ = '.';
    writeFractionDigits(magnitude, DISPLAY_CHARS - counted, out);
}

void dB2string(float value, char* text) {
    if (value <= 0) {
        std::strcpy(text, SILENCE_TEXT);
        return;
    }
    float2string(static_cast<float>(decibelsFromGain(static_cast<double>(value))), text);
}

}  // namespace vambrix::knobs
