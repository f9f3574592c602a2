// Whether a settings file is one to run on: what it holds, and what stands
// at its path instead of a regular file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "settings/settings_reader.h"
#include "settings/usable_settings_file.h"
#include "tests/support/temp_folder.h"

namespace vambrix {
namespace {

struct TextCase {
    const char* name;
    std::string text;
    bool usable;
    const char* found;
};

std::string keyPastTheReadLimit() {
    return std::string(SETTINGS_READ_MAX, ' ') + "FinalGain = 3\n";
}

std::string caseName(const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; }

class SettingsFileHolding : public ::testing::TestWithParam<TextCase> {};

TEST_P(SettingsFileHolding, IsUsableWhenTheReaderWouldSetAKey) {
    const testing::TempFolder folder;
    const std::string path = folder.file("Vambrix.in");
    testing::writeTextFile(path, GetParam().text);
    std::string found = "left from before";
    EXPECT_EQ(usableSettingsFile(path, found), GetParam().usable);
    EXPECT_EQ(found, GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SettingsFileHolding,
    ::testing::Values(
        TextCase{"OneSetting", "FinalGain = 3\n", true, ""},
        // The reader applies a key whose separator and value are cut off.
        TextCase{"KeyAloneAtTheEnd", "a note, then FinalGain", true, ""},
        TextCase{"KeyAfterWordsThatAreNoKeys", "tuned for the morning show: b2_threshold = -12", true, ""},
        TextCase{"Empty", "", false, "an empty file"},
        TextCase{"WhiteSpaceOnly", " \n\t\n", false, "a file that sets no key"},
        // Keys are case-sensitive: a near miss sets nothing.
        TextCase{"KeysInTheWrongCase", "finalgain = 3\nB2_THRESHOLD = -12\n", false,
                 "a file that sets no key"},
        // A key glued to its value is one token that is no key.
        TextCase{"KeyGluedToItsValue", "FinalGain=3\n", false, "a file that sets no key"},
        // Past the part of the file the reader reads, a key sets nothing.
        TextCase{"KeyPastTheReadLimit", keyPastTheReadLimit(), false, "a file that sets no key"}),
    caseName);

TEST(SettingsFileAtPath, WhatStandsThereInsteadIsNamed) {
    const testing::TempFolder folder;
    std::string found;

    EXPECT_FALSE(usableSettingsFile(folder.file("missing.in"), found));
    EXPECT_EQ(found, "no file");

    EXPECT_FALSE(usableSettingsFile("", found));
    EXPECT_EQ(found, "no home folder");

    std::filesystem::create_directory(folder.file("folder.in"));
    EXPECT_FALSE(usableSettingsFile(folder.file("folder.in"), found));
    EXPECT_EQ(found, "a folder");

    ASSERT_EQ(mkfifo(folder.file("pipe.in").c_str(), 0600), 0);
    EXPECT_FALSE(usableSettingsFile(folder.file("pipe.in"), found));
    EXPECT_EQ(found, "not a regular file");

    // A link is followed to what it names.
    testing::writeTextFile(folder.file("real.in"), "FinalGain = 3\n");
    std::filesystem::create_symlink(folder.file("real.in"), folder.file("link.in"));
    EXPECT_TRUE(usableSettingsFile(folder.file("link.in"), found));
    std::filesystem::create_symlink(folder.file("gone.in"), folder.file("dangling.in"));
    EXPECT_FALSE(usableSettingsFile(folder.file("dangling.in"), found));
    EXPECT_EQ(found, "no file");
}

TEST(SettingsFileAtPath, AFileThatCannotBeReadIsNotUsable) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const testing::TempFolder folder;
    const std::string path = folder.file("Vambrix.in");
    testing::writeTextFile(path, "FinalGain = 3\n");
    chmod(path.c_str(), 0);
    std::string found;
    EXPECT_FALSE(usableSettingsFile(path, found));
    EXPECT_EQ(found, "a file that cannot be read");
}

}  // namespace
}  // namespace vambrix
