// End to end: where the output goes. A link is written through to its
// target, a pipe or a device is never replaced by a file, and an output
// that cannot be written leaves nothing behind.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "renderer_fixture.h"

namespace vambrix::tools::test {
namespace {

constexpr int RATE = 44100;
constexpr int STEREO = 2;
constexpr int WAV16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr mode_t FIFO_MODE = 0600;

int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class OutputFileTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        writeAudio(path("in.wav"), {RATE, STEREO, WAV16, programSignal(RATE / 2, STEREO)});
    }
    RunResult process(const std::string& output) {
        return runVambrix({"process", path("in.wav"), output, "-q"});
    }
};

// The link stays a link and its target gets the audio, whether the target
// exists yet or not; no temporary is left beside the link or the target.
struct LinkCase {
    const char* name;
    bool targetExists;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class OutputLinkTest : public OutputFileTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(OutputLinkTest, WritesThroughTheLinkToItsTarget) {
    std::filesystem::create_directory(path("real"));
    if (GetParam().targetExists) writeText(path("real/target.wav"), "old contents");
    std::filesystem::create_symlink("real/target.wav", path("out.wav"));

    const RunResult run = process(path("out.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_TRUE(std::filesystem::is_symlink(path("out.wav")));
    EXPECT_EQ(readAudio(path("real/target.wav")).frames(), RATE / 2);
    EXPECT_EQ(folderEntries("real"), std::vector<std::string>{"target.wav"});
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"in.wav", "out.wav", "real"}));
}

INSTANTIATE_TEST_SUITE_P(OutputFile, OutputLinkTest,
                         ::testing::Values(LinkCase{"ExistingTarget", true},
                                           LinkCase{"DanglingLink", false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(OutputFileTest, PipeIsRefusedAndStaysAPipe) {
    ASSERT_EQ(mkfifo(path("pipe.wav").c_str(), FIFO_MODE), 0);
    const RunResult run = process(path("pipe.wav"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errorText, "vambrix: error: " + path("pipe.wav") + ": not a regular file\n");
    EXPECT_TRUE(std::filesystem::is_fifo(path("pipe.wav")));
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"in.wav", "pipe.wav"}));
}

TEST_F(OutputFileTest, LinkToAPipeIsRefused) {
    ASSERT_EQ(mkfifo(path("pipe").c_str(), FIFO_MODE), 0);
    std::filesystem::create_symlink("pipe", path("out.wav"));
    const RunResult run = process(path("out.wav"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(lineCount(run.errorText), 1) << run.errorText;
    EXPECT_NE(run.errorText.find("not a regular file"), std::string::npos) << run.errorText;
    EXPECT_TRUE(std::filesystem::is_fifo(path("pipe")));
}

// An output folder that cannot be written to: one line naming the output,
// exit 1, nothing left behind. A path under a regular file fails for
// every user; a folder without write permission does not stop root.
struct UnwritableCase {
    const char* name;
    const char* output;
    bool needsPermissions;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class OutputUnwritableTest : public OutputFileTest,
                             public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(OutputUnwritableTest, OneLineAndNothingLeft) {
    constexpr mode_t READ_ONLY_FOLDER = 0555, OPEN_FOLDER = 0755;
    const UnwritableCase& c = GetParam();
    if (c.needsPermissions && geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    std::filesystem::create_directory(path("locked"));
    ASSERT_EQ(chmod(path("locked").c_str(), READ_ONLY_FOLDER), 0);
    const RunResult run = process(path(c.output));
    chmod(path("locked").c_str(), OPEN_FOLDER);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(lineCount(run.errorText), 1) << run.errorText;
    EXPECT_EQ(run.errorText.rfind("vambrix: error: " + path(c.output) + ": ", 0), 0u)
        << run.errorText;
    EXPECT_TRUE(folderEntries("locked").empty());
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"in.wav", "locked"}));
}

INSTANTIATE_TEST_SUITE_P(OutputFile, OutputUnwritableTest,
                         ::testing::Values(UnwritableCase{"UnderARegularFile", "in.wav/out.wav",
                                                          false},
                                           UnwritableCase{"FolderWithoutWritePermission",
                                                          "locked/out.wav", true}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vambrix::tools::test
