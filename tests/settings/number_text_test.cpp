// The number grammar of the settings file and the one-decimal numbers of the
// status page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>

#include "settings/number_text.h"

namespace vambrix {
namespace {

struct NumberCase {
    const char* token;
    double value;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << "token \"" << c.token << "\" -> " << c.value;
}

class LeadingNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LeadingNumber, IsTheValueOfTheNumericStart) {
    EXPECT_EQ(parseLeadingNumber(GetParam().token), GetParam().value) << GetParam().token;
}

constexpr double INF = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Tokens, LeadingNumber,
    ::testing::Values(
        NumberCase{"0", 0}, NumberCase{"12", 12}, NumberCase{"-12", -12}, NumberCase{"+3", 3},
        NumberCase{"1.5", 1.5}, NumberCase{".5", 0.5}, NumberCase{"5.", 5},
        NumberCase{"-.5e-1", -0.05}, NumberCase{"1e3", 1000}, NumberCase{"1E3", 1000},
        NumberCase{"2.5e+2", 250},
        // An exponent without digits is not part of the number.
        NumberCase{"1e", 1}, NumberCase{"1e+", 1}, NumberCase{"7e-x", 7},
        NumberCase{"2.5e2dB", 250}, NumberCase{"-0.2dB", -0.2},
        // The decimal point is always the point.
        NumberCase{"1,5", 1}, NumberCase{"abc", 0}, NumberCase{"", 0}, NumberCase{"-", 0},
        NumberCase{".", 0}, NumberCase{"+.e5", 0}, NumberCase{"=", 0},
        // Neither infinities, nor NaN, nor hexadecimal are numbers here.
        NumberCase{"inf", 0}, NumberCase{"-inf", 0}, NumberCase{"INFINITY", 0},
        NumberCase{"nan", 0}, NumberCase{"nan(1)", 0}, NumberCase{"0x1A", 0},
        NumberCase{"0x", 0}, NumberCase{"0X1p3", 0},
        // Out of range: an infinity or a zero of the number's sign.
        NumberCase{"1e400", INF}, NumberCase{"-1e400", -INF}, NumberCase{"1e-400", 0},
        NumberCase{"0.000000001e-320", 0}, NumberCase{"4.9406564584124654e-324", 4.9406564584124654e-324},
        // Correctly rounded, as the C library converts decimal text.
        NumberCase{"0.1", 0.1}, NumberCase{"0.30000000000000004", 0.30000000000000004},
        NumberCase{"123456789012345678901234567890", 123456789012345678901234567890.0},
        NumberCase{"0000000000000000000000000000001.25", 1.25}));

TEST(LeadingNumberSign, ANegativeZeroKeepsItsSign) {
    EXPECT_TRUE(std::signbit(parseLeadingNumber("-0")));
    EXPECT_FALSE(std::signbit(parseLeadingNumber("0")));
}

// Wherever the C library's own conversion cannot take one of the forms the
// settings file leaves out, both give the same value.
TEST(LeadingNumberAgainstStrtod, AgreeOnDecimalText) {
    const char* tokens[] = {"3.14159", "-2.5e-3", "1e308", "1.7976931348623157e308", "2e-310",
                            "999999999999999999999.5", "0.000123456789e5", "-7.", "+.25e1",
                            "12ab", "5e5e5", "1.2.3", "-0.0e9"};
    for (const char* token : tokens) {
        EXPECT_EQ(parseLeadingNumber(token), std::strtod(token, nullptr)) << token;
    }
}

struct IntegerCase {
    const char* token;
    int64_t value;
};

void PrintTo(const IntegerCase& c, std::ostream* os) {
    *os << "token \"" << c.token << "\" -> " << c.value;
}

class LeadingInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(LeadingInteger, TakesOnlySignAndDigits) {
    EXPECT_EQ(parseLeadingInteger(GetParam().token), GetParam().value) << GetParam().token;
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, LeadingInteger,
    ::testing::Values(IntegerCase{"100.9", 100}, IntegerCase{"1e3", 1}, IntegerCase{"-5", -5},
                      IntegerCase{"+7x", 7}, IntegerCase{"abc", 0}, IntegerCase{"", 0},
                      IntegerCase{"-", 0}, IntegerCase{"0x10", 0}, IntegerCase{"2200", 2200},
                      IntegerCase{".5", 0}, IntegerCase{"-0", 0}, IntegerCase{"007", 7},
                      IntegerCase{"99999999999999999999", std::numeric_limits<int64_t>::max()},
                      IntegerCase{"-99999999999999999999", std::numeric_limits<int64_t>::min()}));

std::string oneDecimal(double value) {
    char text[ONE_DECIMAL_TEXT_MAX];
    return std::string(text, formatOneDecimal(value, text));
}

std::string printfOneDecimal(double value) {
    char text[ONE_DECIMAL_TEXT_MAX];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

TEST(OneDecimal, PrintsAsTheCLibrarysOneDecimalConversion) {
    const double values[] = {0.0,  -0.0,  6.0206, -6.0206, 20.0, 0.05,  0.25,  0.35,
                             0.95, -0.04, 1e300,  -1e-300, 123.456, 99.95, INF, -INF,
                             -20 * std::log10(0.5), std::numeric_limits<double>::max()};
    for (double v : values) EXPECT_EQ(oneDecimal(v), printfOneDecimal(v)) << v;
}

}  // namespace
}  // namespace vambrix
