// The display texts: eight counted characters, digits truncated.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "knobs/display_text.h"

namespace vambrix::knobs {
namespace {

struct TextCase {
    float value;
    const char* text;
};

template <std::size_t N>
void expectTexts(void (*tool)(float, char*), const TextCase (&cases)[N]) {
    for (const TextCase& c : cases) {
        // Left unset on purpose of the check: EXPECT_STREQ reads up to the terminator, so the tool
        // has to write one itself.
        char text[DISPLAY_BUFFER];
        tool(c.value, text);
        EXPECT_STREQ(text, c.text) << "value " << c.value;
    }
}

TEST(Float2String, WritesEightCountedCharactersAndTruncates) {
    // A minus sign uses one of the eight places, so -18 shows one decimal fewer than 20 would with
    // the same digits. Rounding would turn -17.99999 into -18.0000, and negative zero must show no
    // sign.
    const TextCase cases[] = {
        {0.0f, "0.000000"},       {1.5f, "1.500000"},       {20.0f, "20.00000"},
        {-18.0f, "-18.0000"},     {100.0f, "100.0000"},     {0.05f, "0.050000"},
        {-0.5f, "-0.50000"},     {0.999999f, "0.999998"},  // the float is below 0.999999
        {-17.99999f, "-17.9999"}, {1234567.0f, "1234567."}, {-123456.0f, "-123456."},
        {-0.0f, "0.000000"},
    };
    expectTexts(float2string, cases);
}

// Digits that do not fit are dropped from the front; beyond the limits the
// text is "Huge!".
TEST(Float2String, DropsLeadingDigitsAndSaysHugeBeyondTheLimits) {
    // 99999992 is the largest float below 100000000. The sign costs a place, so the negative limit
    // is ten times nearer zero.
    const TextCase cases[] = {
        {12345678.0f, "2345678."},  {99999992.0f, "9999992."}, {100000000.0f, "Huge!"},
        {-1234567.0f, "-234567."},  {-9999999.0f, "-999999."}, {-10000000.0f, "Huge!"},
        {std::numeric_limits<float>::infinity(), "Huge!"},
        {-std::numeric_limits<float>::infinity(), "Huge!"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    expectTexts(float2string, cases);
}

TEST(DB2String, WritesDecibelsAndMinusInfinityForNoLevel) {
    // The text shows 20 * log10(value): 0.1 gives -20 and 1e-30 gives -600. Zero and negative
    // values have no logarithm.
    const TextCase cases[] = {
        {1.0f, "0.000000"}, {10.0f, "20.00000"}, {0.0f, "-oo"},
        {-1.0f, "-oo"},     {0.1f, "-20.0000"},  {1e-30f, "-600.000"},
    };
    expectTexts(dB2string, cases);
}

}  // namespace
}  // namespace vambrix::knobs
