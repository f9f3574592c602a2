// End to end: several inputs into one folder.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "renderer_fixture.h"

namespace vambrix::tools::test {
namespace {

// Runs the vambrix program with a folder after -o and judges it from outside, by its exit code,
// its error text and the names left in that folder. Each test first writes its inputs into the
// fixture's folder, the good ones holding one second of signal. Covered are a bad file among good
// ones, renaming through --format, two inputs that clash on one output name, and an output folder
// that does not exist.
constexpr int RATE = 44100;
constexpr int64_t FRAMES = RATE;

// The bad file stands between two good ones, so last.flac in the output folder shows that the run
// went on after the failure, while exit code 1 still reports it.
TEST_F(RendererTest, BatchGoesOnPastABadFileAndFailsInTheEnd) {
    std::filesystem::create_directory(path("in"));
    std::filesystem::create_directory(path("out"));
    writeAudio(path("in/first.wav"),
               {RATE, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, programSignal(FRAMES, 2)});
    writeText(path("in/broken.wav"), "not audio\n");
    writeAudio(path("in/last.flac"),
               {RATE, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, programSignal(FRAMES, 1)});

    const RunResult run = runVambrix({"process", path("in/first.wav"), path("in/broken.wav"),
                                      path("in/last.flac"), "-o", path("out"), "-q"});
    EXPECT_EQ(run.exitCode, 1);
    // Compared whole: with -q the note about the built-in preset must stay out, leaving the one
    // error line.
    EXPECT_EQ(run.errorText, "vambrix: error: " + path("in/broken.wav") +
                                 ": not a readable audio file (Format not recognised.)\n");
    EXPECT_EQ(folderEntries("out"), (std::vector<std::string>{"first.wav", "last.flac"}));
    EXPECT_EQ(readAudio(path("out/last.flac")).frames(), FRAMES);
}

TEST_F(RendererTest, BatchWithFormatRenamesTheOutputs) {
    std::filesystem::create_directory(path("out"));
    writeAudio(path("a.wav"),
               {RATE, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, programSignal(FRAMES, 2)});
    const RunResult run =
        runVambrix({"process", path("a.wav"), "-o", path("out"), "--format", "flac", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_EQ(folderEntries("out"), std::vector<std::string>{"a.flac"});
}

TEST_F(RendererTest, BatchRefusesTwoInputsForOneOutput) {
    std::filesystem::create_directory(path("x"));
    std::filesystem::create_directory(path("y"));
    std::filesystem::create_directory(path("out"));
    for (const char* name : {"x/a.wav", "y/a.wav"})
        writeAudio(path(name),
                   {RATE, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, programSignal(FRAMES, 2)});
    const RunResult run =
        runVambrix({"process", path("x/a.wav"), path("y/a.wav"), "-o", path("out"), "-q"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errorText.find(path("out/a.wav") + ": "), std::string::npos) << run.errorText;
    // The clash must leave nothing behind, not even a render of x/a.wav, the first of the two.
    EXPECT_TRUE(folderEntries("out").empty());
}

TEST_F(RendererTest, BatchIntoAMissingFolderFailsAtOnce) {
    writeAudio(path("a.wav"),
               {RATE, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, programSignal(FRAMES, 2)});
    const RunResult run = runVambrix({"process", path("a.wav"), "-o", path("absent"), "-q"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errorText,
              "vambrix: error: " + path("absent") + ": no such folder for the outputs\n");
}

}  // namespace
}  // namespace vambrix::tools::test
