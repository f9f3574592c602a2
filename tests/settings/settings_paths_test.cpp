// Where the refresh finds the settings file and writes the status page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "settings/settings_paths.h"
#include "tests/engine/support/engine_fixture.h"

namespace vambrix {
namespace {

class SettingsPaths : public ::testing::Test {
protected:
    void TearDown() override { testing::useSessionSettingsPaths(); }
};

TEST_F(SettingsPaths, TheFixedPathsLieInTheHomeFolderAtLoad) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    std::string dir = home;
    if (dir.back() != '/') dir += '/';
    EXPECT_EQ(std::string(fixedSettingsPaths().settingsFile), dir + "Vambrix.in");
    EXPECT_EQ(std::string(fixedSettingsPaths().statusPage), dir + "Vambrix.html");
}

TEST_F(SettingsPaths, AnOverrideIsCopiedAndCanBeUndone) {
    {
        const std::string settings = "/tmp/a/Vambrix.in";
        const std::string page = "/tmp/a/Vambrix.html";
        overrideSettingsPaths(settings.c_str(), page.c_str());
    }
    EXPECT_EQ(std::string(activeSettingsPaths().settingsFile), "/tmp/a/Vambrix.in");
    EXPECT_EQ(std::string(activeSettingsPaths().statusPage), "/tmp/a/Vambrix.html");
    useFixedSettingsPaths();
    EXPECT_EQ(std::string(activeSettingsPaths().settingsFile),
              std::string(fixedSettingsPaths().settingsFile));
    EXPECT_EQ(std::string(activeSettingsPaths().statusPage),
              std::string(fixedSettingsPaths().statusPage));
}

}  // namespace
}  // namespace vambrix
