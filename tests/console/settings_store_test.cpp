// The settings file the console writes: each write a whole new file in
// place of the old, the text it replaced one undo away.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "console/settings_store.h"

namespace vambrix::console {
namespace {

namespace fs = std::filesystem;

// Reads in binary, so line ends are compared as they stand in the file. A file that cannot be
// opened reads as an empty text.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a folder of its own, named after the process and the test, so that tests running
// side by side do not meet. The folder goes away with its contents after the test.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("vambrix-store-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder of the same name, and its files would
        // upset the count of files.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Counts the entries directly in the folder, so a temporary file left by a write would raise
    // the number.
    size_t filesInDir() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

TEST_F(SettingsStoreTest, WritesReplaceTheFileAndUndoPutsBackWhatWasThere) {
    const fs::path file = dir_ / "Vambrix.in";
    {
        // The stream is a temporary: the file is written out and closed at the end of this
        // statement, before the store looks at it.
        std::ofstream(file) << "FinalGain = 1\n";
    }
    ::chmod(file.c_str(), 0600);
    SettingsStore store(file.string(), "FinalGain = 9\n");
    EXPECT_FALSE(store.canUndo());
    store.write("FinalGain = 2\n");
    EXPECT_EQ(readText(file), "FinalGain = 2\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << "the new file keeps the old one's permissions";
    store.write("FinalGain = 3\n");
    // Undo swaps the file with the one text kept. After writing 2 and then 3, it puts back 2 and
    // keeps 3, so the next undo gives 3 again and not the 1 from the start.
    ASSERT_TRUE(store.undo());
    EXPECT_EQ(readText(file), "FinalGain = 2\n");
    ASSERT_TRUE(store.undo()) << "an undo is undone by the next";
    EXPECT_EQ(readText(file), "FinalGain = 3\n");
    EXPECT_EQ(filesInDir(), 1u) << "no temporary file is left beside it";
}

TEST_F(SettingsStoreTest, TheFirstWriteOverNoFileIsUndoneToThePresetInForce) {
    const fs::path file = dir_ / "Vambrix.in";
    SettingsStore store(file.string(), "# the preset\nFinalGain = 9\n");
    // With no file there is no file text, and the preset handed to the constructor counts as the
    // text in force. Undo then writes that preset out as a file; it does not delete the file the
    // write made.
    EXPECT_FALSE(store.fileText());
    EXPECT_EQ(store.textInForce(), "# the preset\nFinalGain = 9\n");
    store.write("FinalGain = 2\n");
    ASSERT_TRUE(store.undo());
    EXPECT_EQ(readText(file), "# the preset\nFinalGain = 9\n");
}

TEST_F(SettingsStoreTest, AWriteThroughALinkReplacesTheLinkedFileAndKeepsTheLink) {
    fs::create_directories(dir_ / "real");
    const fs::path target = dir_ / "real" / "settings.in", link = dir_ / "Vambrix.in";
    {
        std::ofstream(target) << "FinalGain = 1\n";
    }
    // The link's target is relative, so it has to be resolved from the link's own folder and not
    // from the working directory.
    fs::create_symlink("real/settings.in", link);
    SettingsStore store(link.string(), "");
    store.write("FinalGain = 2\n");
    // Renaming a new file onto the link's path would turn the link into a plain file and leave the
    // target with its old text.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readText(target), "FinalGain = 2\n");
}

TEST_F(SettingsStoreTest, AFileThatCannotBeWrittenIsALineNamingItAndTheOldFileStays) {
    const fs::path file = dir_ / "no-such-folder" / "Vambrix.in";
    SettingsStore store(file.string(), "");
    try {
        store.write("FinalGain = 2\n");
        FAIL() << "written";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
    }
    // A write that failed must not count as one that can be undone.
    EXPECT_FALSE(store.canUndo());
}

}  // namespace
}  // namespace vambrix::console
