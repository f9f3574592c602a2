// End to end: several inputs into one folder.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include "renderer_fixture.h"

namespace vambrix::tools::test {
namespace {

// Gives the program lists of inputs with one output folder and checks the files written, the error
// text, the exit code and the JSON report. Each test lays out inputs and folders through the
// fixture and then calls runVambrix. An unreadable input costs only its own output, though the run
// still ends with exit code 1. Two inputs that claim the same output name, or a missing folder,
// make the command fail as a whole.
constexpr int RATE = 44100;
constexpr int64_t FRAMES = RATE;

TEST_F(RendererTest, BatchGoesOnPastABadFileAndFailsInTheEnd) {
    std::filesystem::create_directory(path("in"));
    std::filesystem::create_directory(path("out"));
    writeAudio(path("in/first.wav"),
               {RATE, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, programSignal(FRAMES, 2)});
    writeText(path("in/broken.wav"), "not audio\n");
    writeAudio(path("in/last.flac"),
               {RATE, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, programSignal(FRAMES, 1)});

    // The broken file stands between two good ones, so last.flac in the output folder proves that
    // the batch went on after the failure.
    const RunResult run = runVambrix({"process", path("in/first.wav"), path("in/broken.wav"),
                                      path("in/last.flac"), "-o", path("out"), "-q"});
    EXPECT_EQ(run.exitCode, 1);
    // The whole text is compared: -q silences notes but not errors, and nothing else may be
    // printed. The words in parentheses are libsndfile's own message.
    EXPECT_EQ(run.errorText, "vambrix: error: " + path("in/broken.wav") +
                                 ": not a readable audio file (Format not recognised.)\n");
    // An exact list, so neither an output for broken.wav nor a leftover temporary file may be in
    // the folder.
    EXPECT_EQ(folderEntries("out"), (std::vector<std::string>{"first.wav", "last.flac"}));
    EXPECT_EQ(readAudio(path("out/last.flac")).frames(), FRAMES);
}

// Rendered side by side, the files are those of one after the other; one
// line sums the batch up, and the JSON has an entry for every input.
TEST_F(RendererTest, ParallelBatchWritesTheFilesOfASerialOne) {
    std::filesystem::create_directory(path("in"));
    std::vector<std::string> args = {"process"};
    const std::vector<std::string> names = {"a.wav", "b.flac", "c.wav", "d.wav", "e.flac"};
    for (size_t i = 0; i < names.size(); ++i) {
        const int format = names[i].ends_with(".flac") ? SF_FORMAT_FLAC | SF_FORMAT_PCM_24
                                                       : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        // Even places get 44100 Hz and odd ones 48000, so b.flac and d.wav differ in rate from
        // their neighbours. State carried over from one file to the next, or shared between jobs,
        // would then show in the comparison.
        const int rate = i % 2 == 0 ? RATE : 48000;
        writeAudio(path("in/" + names[i]), {rate, 2, format, programSignal(FRAMES, 2)});
        args.push_back(path("in/" + names[i]));
    }
    writeText(path("in/broken.wav"), "not audio\n");
    args.push_back(path("in/broken.wav"));
    for (const char* folder : {"serial", "parallel"}) std::filesystem::create_directory(path(folder));

    // Copies the common arguments for each run, so the two differ only in the output folder and
    // the number of jobs.
    const auto withFolder = [&](const char* folder, std::vector<std::string> more) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"-o", path(folder)});
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const RunResult serial = runVambrix(withFolder("serial", {"-j", "1", "--json"}));
    const RunResult parallel = runVambrix(withFolder("parallel", {"-j", "4", "--json"}));
    EXPECT_EQ(serial.exitCode, 1);
    EXPECT_EQ(parallel.exitCode, 1);
    EXPECT_EQ(folderEntries("parallel"), folderEntries("serial"));
    // Compared byte for byte, headers included, so an output may hold nothing that varies from run
    // to run.
    for (const std::string& name : names)
        EXPECT_EQ(readText(path("parallel/" + name)), readText(path("serial/" + name))) << name;
    std::string parallelJson = parallel.outputText;
    // The output folder is the one expected difference between the reports, so it is renamed
    // before comparing: ".../parallel/a.wav" becomes ".../serial/a.wav". The loop ends because the
    // replacement doesn't contain the text searched for.
    for (size_t at; (at = parallelJson.find("/parallel/")) != std::string::npos;)
        parallelJson.replace(at, std::strlen("/parallel/"), "/serial/");
    EXPECT_EQ(parallelJson, serial.outputText) << "the same figures, in the inputs' order";
    // The five names are done and broken.wav is the one failure. Only this line is looked for, as
    // other notes may stand around it without -q.
    EXPECT_NE(parallel.errorText.find("vambrix: 5 done, 1 failed\n"), std::string::npos)
        << parallel.errorText;
    const nlohmann::json report = nlohmann::json::parse(parallel.outputText);
    const auto broken = std::find_if(report.at("files").begin(), report.at("files").end(),
                                     [&](const auto& file) { return file.at("input") == path("in/broken.wav"); });
    // Has to stop the test here, since the checks below dereference the iterator.
    ASSERT_NE(broken, report.at("files").end()) << parallel.outputText;
    // A failed input still has an entry with the output path it would have had.
    EXPECT_EQ(broken->at("output"), path("parallel/broken.wav"));
    EXPECT_EQ(broken->at("status"), "failed");
    EXPECT_EQ(broken->at("reason").get<std::string>().rfind(path("in/broken.wav") + ": not a readable audio file", 0), 0u)
        << *broken;
}

TEST_F(RendererTest, BatchWithFormatRenamesTheOutputs) {
    std::filesystem::create_directory(path("out"));
    writeAudio(path("a.wav"),
               {RATE, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, programSignal(FRAMES, 2)});
    const RunResult run =
        runVambrix({"process", path("a.wav"), "-o", path("out"), "--format", "flac", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    // The new extension replaces the old one: a.wav gives a.flac, not a.wav.flac.
    EXPECT_EQ(folderEntries("out"), std::vector<std::string>{"a.flac"});
}

TEST_F(RendererTest, BatchRefusesTwoInputsForOneOutput) {
    std::filesystem::create_directory(path("x"));
    std::filesystem::create_directory(path("y"));
    std::filesystem::create_directory(path("out"));
    for (const char* name : {"x/a.wav", "y/a.wav"})
        writeAudio(path(name),
                   {RATE, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, programSignal(FRAMES, 2)});
    // Both inputs map to out/a.wav, where the second render would overwrite the first.
    const RunResult run =
        runVambrix({"process", path("x/a.wav"), path("y/a.wav"), "-o", path("out"), "-q"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errorText.find(path("out/a.wav") + ": "), std::string::npos) << run.errorText;
    // Not even the first input has left an output: the clash stops the batch without a partial
    // result.
    EXPECT_TRUE(folderEntries("out").empty());
}

TEST_F(RendererTest, BatchIntoAMissingFolderFailsAtOnce) {
    writeAudio(path("a.wav"),
               {RATE, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, programSignal(FRAMES, 2)});
    // One input with -o is enough to reach the folder check. The error names the folder and not
    // the input, and it comes once.
    const RunResult run = runVambrix({"process", path("a.wav"), "-o", path("absent"), "-q"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errorText,
              "vambrix: error: " + path("absent") + ": no such folder for the outputs\n");
}

}  // namespace
}  // namespace vambrix::tools::test
