// The two text tools of the parameter displays: a fixed-point number of
// eight counted characters whose digits are truncated, never rounded up,
// and a level in decibels written the same way.
#pragma once

#include <cstddef>

namespace vambrix::knobs {

// Characters a display text counts, and the buffer it needs.
inline constexpr std::size_t DISPLAY_CHARS = 8;
inline constexpr std::size_t DISPLAY_BUFFER = DISPLAY_CHARS + 1;

// Writes at most DISPLAY_BUFFER bytes: "Huge!" when the magnitude does not
// fit, "NaN" for a value that is not a number. Independent of the locale.
void float2string(float value, char* text);

// "-oo" for a factor of 0 or less, else float2string of 20*log10(value).
void dB2string(float value, char* text);

}  // namespace vambrix::knobs
