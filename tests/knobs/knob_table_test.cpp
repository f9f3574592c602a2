// The knob table on its own: what a knob value becomes in the field it
// writes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "knobs/knob_table.h"

namespace vambrix::knobs {
namespace {

// What a knob value becomes in its field, to ten significant digits (the
// knob values are single precision, so most fields miss the round number
// a person would expect by a little).
struct FieldCase {
    int32_t index;
    float v;
    double field;
};

TEST(KnobMapping, GivesTheFieldValueToTenDigits) {
    const FieldCase cases[] = {
        {0, 1.0f, 1.000001305},     // 0.5 dB/s: the AGC is off
        {0, 0.25f, 1.000000522},    // 0.2 dB/s
        {1, 0.3f, 3.700000107},
        {1, 0.0f, 1.0},             // x1
        {3, 0.1f, 0.200000003},
        {6, 0.52f, 0.1258925481},   // -18 dB, through single precision
        {12, 0.0f, 0.9998866277},   // 0.2 s
        {14, 0.5f, 0.9999994331},   // 40 s
        {17, 0.5f, 0.1},            // -20 dB
        {24, 0.0f, 0.5623413252},   // -5 dB
        {25, 0.1f, 1.258925416},    // 2 dB
        {26, 0.5f, 50.0},           // microseconds
        {27, 0.51f, 0.5099999905},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index) + " v " + std::to_string(c.v));
        const double field = fieldAfterWrite(c.index, c.v);
        const double scale = std::pow(10.0, std::floor(std::log10(std::fabs(c.field))));
        EXPECT_NEAR(field, c.field, 5.000001e-10 * scale);
    }
}

}  // namespace
}  // namespace vambrix::knobs
