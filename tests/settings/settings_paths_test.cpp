// Where the refresh finds the settings file and writes the status page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "settings/settings_paths.h"

namespace vambrix {
namespace {

TEST(SettingsPaths, TheFixedPathsLieInTheHomeFolderAtLoad) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    std::string dir = home;
    if (dir.back() != '/') dir += '/';
    EXPECT_EQ(fixedSettingsPaths().settingsFile, dir + "Vambrix.in");
    EXPECT_EQ(fixedSettingsPaths().statusPage, dir + "Vambrix.html");
}

}  // namespace
}  // namespace vambrix
