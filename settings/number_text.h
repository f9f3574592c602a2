// Numbers as the settings file writes them and the status page prints
// them, independent of the process locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vambrix {

// The leading numeric part of a token: optional sign, digits with an
// optional point and fraction digits (or a point and digits), optional
// exponent. Anything after it is ignored; a token without a numeric start
// is 0. "inf", "nan" and hexadecimal forms are not numbers. Values beyond
// the range of a double become an infinity or zero of the same sign.
double parseLeadingNumber(std::string_view token);

// The leading integer part of a token: optional sign and decimal digits;
// 0 without a digit. Saturates at the int64 range.
int64_t parseLeadingInteger(std::string_view token);

// Room for any double printed with one decimal.
inline constexpr size_t ONE_DECIMAL_TEXT_MAX = 400;

// Writes the value with one decimal, as the C library's %.1f prints it in
// the "C" locale, into text (no terminating zero); returns its length.
size_t formatOneDecimal(double value, char (&text)[ONE_DECIMAL_TEXT_MAX]);

}  // namespace vambrix
