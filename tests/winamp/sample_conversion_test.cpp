// The two ends of the 16-bit path: a sample enters as s times 1/32767 held
// in extended precision; an output value leaves as v times 32767,
// truncated toward zero, held at the 16-bit limits instead of wrapping.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/process_block.h"

namespace vambrix {
namespace {

struct InputCase {
    int16_t sample;
    double entersAs;
};

// The odd cases are where a double-precision 1/32767 (257) or a division
// by 32767 (31935) rounds to a neighbouring value.
constexpr InputCase INPUT_CASES[] = {
    {0, 0.0},
    {32767, 1.0},
    {-32767, -1.0},
    {-32768, -0x1.000200040008p+0},
    {257, 0x1.0102020404081p-7},
    {31935, 0x1.f2ffe5ffcbffap-1},
};

TEST(Int16Input, EntersScaledByAnExtendedPrecisionReciprocal) {
    for (const InputCase& c : INPUT_CASES) {
        EXPECT_EQ(sampleFromInt16(c.sample), c.entersAs) << "sample " << c.sample;
    }
    EXPECT_LT(sampleFromInt16(-32768), -1.0);
}

struct OutputCase {
    double value;
    int16_t stored;
};

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

constexpr OutputCase OUTPUT_CASES[] = {
    {0.0, 0},
    {0.5, 16383},
    {-0.5, -16383},
    {1.0, 32767},
    {-1.0, -32767},
    {-1e-9, 0},
    {1e-9, 0},
    // Truncation toward zero just inside full scale.
    {32766.99 / 32767, 32766},
    {-32767.5 / 32767, -32767},
    // Products past full scale hold at the limit rather than wrap around.
    {32767.5 / 32767, 32767},
    {32768.0 / 32767, 32767},
    {40000.0 / 32767, 32767},
    {-32768.0 / 32767, -32768},
    {-32768.5 / 32767, -32768},
    {-40000.0 / 32767, -32768},
    {1.5, 32767},
    {-1.5, -32768},
    {1e300, 32767},
    {-1e300, -32768},
    // A product that is not a finite number stores 0.
    {INF, 0},
    {-INF, 0},
    {NOT_A_NUMBER, 0},
};

TEST(Int16Output, TruncatesInRangeAndSaturatesBeyondFullScale) {
    for (const OutputCase& c : OUTPUT_CASES) {
        EXPECT_EQ(int16FromValue(c.value), c.stored) << "value " << c.value;
    }
}

}  // namespace
}  // namespace vambrix
