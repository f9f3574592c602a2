// A process locale that writes decimals with a comma changes neither how
// the settings file is read nor how the status page prints.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/engine_params.h"
#include "engine/engine_state.h"
#include "settings/settings_reader.h"
#include "settings/status_page.h"
#include "tests/support/temp_folder.h"
#include "tests/settings/settings_text.h"

namespace vambrix {
namespace {

constexpr const char* COMMA_LOCALE = "de_DE.UTF-8";

// Compiles a German locale into a folder of the test's own (the locale
// sources come with Debian's `locales` package) and switches the process to
// it; skips when that cannot be done here.
class CommaDecimalLocale : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testing::TempFolder;
        const std::string command = "localedef -i de_DE -f UTF-8 '" + folder_->file(COMMA_LOCALE) +
                                    "' > /dev/null 2>&1";
        if (std::system(command.c_str()) == -1) return;
        setenv("LOCPATH", folder_->path().c_str(), 1);
    }
    static void TearDownTestSuite() {
        unsetenv("LOCPATH");
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (std::setlocale(LC_ALL, COMMA_LOCALE) == nullptr) {
            GTEST_SKIP() << "no " << COMMA_LOCALE << " locale can be made on this machine";
        }
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        if (std::string(text) != "1,5") GTEST_SKIP() << "the locale does not use a comma";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    static testing::TempFolder* folder_;
};

testing::TempFolder* CommaDecimalLocale::folder_ = nullptr;

TEST_F(CommaDecimalLocale, TheSettingsFileKeepsThePointAsDecimalPoint) {
    const EngineParams params = testing::paramsFromSettingsText(
        "stereo_b2 = 1.5\nstereo_b3 = 1,5\nb1_threshold = -12.5\n");
    EXPECT_EQ(params.stereo_b2, 1.5);
    EXPECT_EQ(params.stereo_b3, 1.0);
    EXPECT_EQ(params.b1_threshold, convertFileValue(ParamRule::Level, -12.5));
}

TEST_F(CommaDecimalLocale, TheStatusPagePrintsAPoint) {
    EngineView view{};
    view.agcGain = 2.0;
    const std::string page = statusPageText(view);
    EXPECT_NE(page.find("AGC: 6.0 dB<br>\n"), std::string::npos) << page;
    view.agcGain = 0.5;
    const std::string negative = statusPageText(view);
    EXPECT_NE(negative.find("AGC: -6.0 dB<br>\n"), std::string::npos) << negative;
}

}  // namespace
}  // namespace vambrix
