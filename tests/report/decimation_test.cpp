// A series cut down for the page keeps every run's lowest and highest
// value, at their own steps and in time order.
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/decimation.h"

namespace vambrix::report {
namespace {

struct DecimationCase {
    const char* name;
    std::vector<float> values;
    size_t buckets;
    std::vector<size_t> indexes;  // of the values kept
};

// Test names and failures show the case by its name.
void PrintTo(const DecimationCase& c, std::ostream* os) {
    *os << c.name;
}

class DecimationTest : public ::testing::TestWithParam<DecimationCase> {};

TEST_P(DecimationTest, KeepsTheExtremesOfEachRun) {
    const DecimationCase& c = GetParam();
    const std::vector<SeriesPoint> points = decimate(c.values, c.buckets);
    std::vector<size_t> indexes;
    for (const SeriesPoint& p : points) {
        indexes.push_back(p.index);
        EXPECT_EQ(p.value, c.values[p.index]);
    }
    EXPECT_EQ(indexes, c.indexes);
}

const float NOT_A_NUMBER = std::nanf("");

INSTANTIATE_TEST_SUITE_P(
    Series, DecimationTest,
    ::testing::Values(
        // Up to two values per run: all of them.
        DecimationCase{"short_passes_whole", {3, 1, 2, 5}, 2, {0, 1, 2, 3}},
        // Runs of three: {5,1,4} {2,9,0}: the low before the high or after.
        DecimationCase{"low_and_high_in_time_order", {5, 1, 4, 2, 9, 0}, 2, {0, 1, 4, 5}},
        // A single spike in a flat run survives, once where low == high.
        DecimationCase{"spike_survives", {0, 0, 0, 0, 0, 7, 2, 2, 2, 2, 2, 2}, 2, {0, 5, 6}},
        // Runs differ in length by one at most: 7 values in 3 runs.
        DecimationCase{"uneven_runs", {1, 2, 3, 4, 5, 6, 7}, 3, {0, 1, 2, 3, 4, 6}},
        // A value that is not a number is never drawn; a run of nothing
        // but those draws nothing.
        DecimationCase{"not_a_number_left_out",
                       {NOT_A_NUMBER, NOT_A_NUMBER, NOT_A_NUMBER, 1, NOT_A_NUMBER, 3, 2},
                       3,
                       {3, 5, 6}},
        DecimationCase{"empty", {}, 4, {}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vambrix::report
