/*
 * Reads numbers from the front of a token and prints them with one decimal. For a double, the
 * length of the numeric prefix is measured first, from_chars converts just that part, and a result
 * out of range is settled by a second look at the digits. Integers are gathered digit by digit and
 * held at the limits.
 */
#include "settings/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace vambrix {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t skipDigits(std::string_view s, size_t i) {
    while (i < s.size() && isDigit(s[i])) ++i;
    return i;
}

// Length of the numeric prefix of the grammar above, 0 when there is none.
size_t numericPrefixLength(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t intStart = i;
    i = skipDigits(s, i);
    bool anyDigit = i > intStart;
    if (i < s.size() && s[i] == '.') {
        const size_t fracStart = i + 1;
        const size_t fracEnd = skipDigits(s, fracStart);
        // A point counts only with a digit on at least one side: "5." and ".5" are taken whole, a
        // lone "." is not.
        if (fracEnd > fracStart || anyDigit) {
            anyDigit = anyDigit || fracEnd > fracStart;
            i = fracEnd;
        }
    }
    if (!anyDigit) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        const size_t expEnd = skipDigits(s, j);
        // An e without digits is left out, so "5e+" has length 1.
        if (expEnd > j) i = expEnd;
    }
    return i;
}

// Whether an out-of-range number overflowed (rather than underflowed):
// the position of its first significant digit plus its exponent.
bool overflows(std::string_view number) {
    size_t i = 0;
    while (i < number.size() && !isDigit(number[i]) && number[i] != '.') ++i;
    // 0.001 gives -2 and 123.4 gives 3. The sum with the exponent decides: 1e400 gives 401, an
    // overflow; 0.001e-400 gives -402, an underflow.
    int64_t magnitude = 0;  // decimal position of the first significant digit
    bool seenPoint = false;
    bool seenSignificant = false;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        const char c = number[i];
        if (c == '.') {
            seenPoint = true;
        } else if (!seenSignificant && c == '0') {
            if (seenPoint) --magnitude;
        } else {
            seenSignificant = true;
            if (!seenPoint) ++magnitude;
        }
    }
    int64_t exponent = 0;
    if (i < number.size()) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
        for (; i < number.size(); ++i) {
            // Digits stop counting once the exponent reaches 100000, so a long row of them cannot
            // overflow.
            if (exponent < 100000) exponent = exponent * 10 + (number[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent > 0;
}

}  // namespace

double parseLeadingNumber(std::string_view token) {
    std::string_view number = token.substr(0, numericPrefixLength(token));
    if (number.empty()) return 0.0;
    const bool negative = number.front() == '-';
    // from_chars accepts no plus sign; the minus is put back at the end, on zero and infinity too.
    if (number.front() == '+' || number.front() == '-') number.remove_prefix(1);

    double value = 0.0;
    const auto result =
        std::from_chars(number.data(), number.data() + number.size(), value,
                        std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        value = overflows(number) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

int64_t parseLeadingInteger(std::string_view token) {
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    constexpr int64_t highest = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    bool saturated = false;
    for (; i < token.size() && isDigit(token[i]); ++i) {
        const int64_t digit = token[i] - '0';
        // Tests before multiplying: 922337203685477580 still takes a 7, as (highest - 7) / 10
        // equals it, but not an 8, which gives a quotient one lower.
        if (saturated || value > (highest - digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 + digit;
    }
    if (saturated) return negative ? std::numeric_limits<int64_t>::min() : highest;
    return negative ? -value : value;
}

size_t formatOneDecimal(double value, char (&text)[ONE_DECIMAL_TEXT_MAX]) {
    // The longest finite text has a sign, 309 digits, a point and one decimal, 312 characters, so
    // the buffer is never too short.
    const auto result =
        std::to_chars(text, text + ONE_DECIMAL_TEXT_MAX, value, std::chars_format::fixed, 1);
    return static_cast<size_t>(result.ptr - text);
}

}  // namespace vambrix
