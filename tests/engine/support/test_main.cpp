// The tests' main. No test reaches the fixed settings paths: every engine a
// test runs is refreshed from files of the test's own.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
