// The tests' main: before any test runs, the settings refresh is pointed
// away from the fixed paths, so no test reads or writes a real settings
// file or status page.
#include <gtest/gtest.h>

#include "tests/engine/support/engine_fixture.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    vambrix::testing::useSessionSettingsPaths();
    return RUN_ALL_TESTS();
}
