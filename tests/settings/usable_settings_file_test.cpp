// Which settings files a program starts on, and what it says of the others:
// a settings file that would leave the engine on its bare defaults (which
// are silent) counts as missing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "settings/usable_settings_file.h"
#include "tests/support/hostile_places.h"
#include "tests/support/temp_folder.h"

namespace vambrix {
namespace {

namespace fs = std::filesystem;

// One row of the table. `found` holds the exact text expected back and also decides the expected
// result: an empty one means the call must return true, any other means false, so the two can't
// disagree.
struct UsableCase {
    const char* name;
    // Puts something at the path.
    std::function<void(const std::string&)> make;
    const char* found;  // empty for a usable file
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// UsableCase. Failure messages then show the row's name.
void PrintTo(const UsableCase& c, std::ostream* os) { *os << c.name; }

// The returned function keeps its own copy of the bytes, because it runs only when the test does.
// A plain literal ends at its first zero byte on becoming a std::string, so content with zeros
// inside must come with an explicit length, as the ELF row's 10 does.
std::function<void(const std::string&)> text(std::string bytes) {
    return [bytes](const std::string& path) { testing::writeTextFile(path, bytes); };
}

class UsableSettingsFile : public ::testing::TestWithParam<UsableCase> {};

TEST_P(UsableSettingsFile, CountsAsMissingUnlessItSetsAKey) {
    const testing::TempFolder folder;
    const std::string path = folder.file("Vambrix.in");
    GetParam().make(path);
    // Starts filled so that the usable rows also prove that the call clears it: a leftover would
    // differ from the expected "".
    std::string found = "left over";
    EXPECT_EQ(usableSettingsFile(path, found), std::string(GetParam().found).empty());
    EXPECT_EQ(found, GetParam().found);
}

// A byte order mark and the 15 characters of "OutSwitchB1 = 1", two bytes each.
const std::string UTF16_LE("\xFF\xFEO\0u\0t\0S\0w\0i\0t\0c\0h\0B\0\x31\0 \0=\0 \0\x31\0", 32);

// The last argument turns row names into test names, so each must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsableSettingsFile,
    ::testing::Values(
        UsableCase{"OneKey", text("OutSwitchB1 = 1\n"), ""},
        UsableCase{"AKeyAtTheEndWithoutAValue", text("# cut short\nFinalGain"), ""},
        UsableCase{"AKeyAfterAByteOrderMark", text("\xEF\xBB\xBFOutSwitchB1 = 1\n"), ""},
        UsableCase{"KeysAtTheStartOfAHugeFile",
                   [](const std::string& path) {
                       testing::writeOversizedSettings(path, 2'000'000'000, "OutSwitchB1 = 1\n", "");
                   },
                   ""},
        UsableCase{"Nothing", [](const std::string&) {}, "missing"},
        UsableCase{"ALinkToNothing",
                   [](const std::string& path) { fs::create_symlink(path + ".gone", path); },
                   "missing"},
        UsableCase{"Empty", text(""), "empty"},
        UsableCase{"OnlyComments", text("# all of it saved later\n\n"), "text that sets no key"},
        UsableCase{"KeysMisspelt", text("outswitchb1 = 1\nOutSwitch B2 = 1\n"),
                   "text that sets no key"},
        UsableCase{"Utf16", text(UTF16_LE), "not text"},
        UsableCase{"Binary", text(std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10)), "not text"},
        UsableCase{"AHugeHole",
                   [](const std::string& path) {
                       // The same size as in KeysAtTheStartOfAHugeFile but without the key text,
                       // so size alone doesn't settle the verdict.
                       testing::writeOversizedSettings(path, 2'000'000'000, "", "");
                   },
                   "not text"},
        UsableCase{"AFolder", [](const std::string& path) { fs::create_directory(path); },
                   "a folder"},
        UsableCase{"APipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
                   "a pipe"},
        UsableCase{"ALinkToADevice",
                   [](const std::string& path) { fs::create_symlink("/dev/zero", path); },
                   "a device"}),
    [](const ::testing::TestParamInfo<UsableCase>& named) { return named.param.name; });

// A suite name of its own, since GoogleTest doesn't let a plain TEST share one with a fixture's
// TEST_P.
TEST(UsableSettingsFileAt, AnEmptyPathIsMissing) {
    std::string found;
    EXPECT_FALSE(usableSettingsFile("", found));
    EXPECT_EQ(found, "missing (no path)");
}

TEST(UsableSettingsFileAt, AFileThatCannotBeReadIsUnreadable) {
    // Permission bits don't stop root, for whom the file would stay readable.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const testing::TempFolder folder;
    const std::string path = folder.file("Vambrix.in");
    // Holds a valid key, so only the permissions can make it unusable. It must be written before
    // they are taken away.
    testing::writeTextFile(path, "OutSwitchB1 = 1\n");
    fs::permissions(path, fs::perms::none);
    std::string found;
    EXPECT_FALSE(usableSettingsFile(path, found));
    EXPECT_EQ(found, "unreadable");
}

}  // namespace
}  // namespace vambrix
