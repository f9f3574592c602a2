// vambrix process writing reports: where they go, what it refuses before
// rendering, a report that cannot be written, and a batch's page.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include "renderer_fixture.h"

namespace vambrix::tools::test {
namespace {

constexpr int WAV16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
// The command line was turned down before any work; the code below is for a file that failed along
// the way.
constexpr int EXIT_REFUSED = 2;
constexpr int EXIT_FILE_ERROR = 1;

class ReportCommandTest : public RendererTest {
protected:
    void SetUp() override {
        // Overriding SetUp replaces the base version, so it has to be called by name, before the
        // inputs are written.
        RendererTest::SetUp();
        writeAudio(path("a.wav"), {44100, 2, WAV16, brightProgram(44100, 2.0)});
        writeAudio(path("b.wav"), {44100, 1, WAV16, programSignal(44100, 1)});
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
    // Counts line ends, so a message without a final newline would count as 0 and fail a check for
    // exactly one line.
    int lines(const std::string& text) const {
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
};

// Bare --report derives the page's name from the output, out.flac giving out.report.html, while
// --report-json takes its path as given.
TEST_F(ReportCommandTest, PageBesideTheOutputAndJsonWhereAsked) {
    const RunResult run = runVambrix({"process", "-q", path("a.wav"), path("out.flac"), "--report",
                                      "--report-json", path("series.json"), "--target", "-14"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const std::string page = readText(path("out.report.html"));
    EXPECT_NE(page.find("<svg class=\"plot\""), std::string::npos);
    // Parsing throws on malformed text, so this line is a check in itself.
    const nlohmann::json json = nlohmann::json::parse(readText(path("series.json")));
    // Twenty steps of 100 ms are two seconds of output.
    EXPECT_EQ(json["series"]["output"]["momentary_lufs"].size(), 20u);
    EXPECT_DOUBLE_EQ(json["target"]["target_lufs"].get<double>(), -14.0);
    // Nothing left behind under a temporary name.
    for (const std::string& entry : folderEntries())
        EXPECT_TRUE(entry == "a.wav" || entry == "b.wav" || entry == "out.flac" ||
                    entry == "out.report.html" || entry == "series.json")
            << entry;
}

// A file name that is not UTF-8 still gives a page and JSON that parses.
TEST_F(ReportCommandTest, NameThatIsNotUtf8) {
    // The single byte e9 followed by a dot is not valid UTF-8. The dot also ends the hex escape,
    // which would otherwise swallow any hex digit after it.
    const std::string latin1 = path("caf\xe9.wav");
    writeAudio(latin1, {44100, 1, WAV16, programSignal(44100, 1)});
    const RunResult run = runVambrix({"process", "-q", latin1, path("out.wav"), "--report",
                                      "--report-json", path("series.json")});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const nlohmann::json json = nlohmann::json::parse(readText(path("series.json")));
    // The three bytes ef bf bd are U+FFFD, the replacement character, standing in for the one bad
    // byte; the rest of the path comes through unchanged.
    EXPECT_EQ(json["input"], path("caf\xef\xbf\xbd.wav"));
    EXPECT_TRUE(exists("out.report.html"));
}

// Refused before any render: one line, exit 2, nothing written.
TEST_F(ReportCommandTest, RefusesReportsWithNoPlaceToGo) {
    // The text in says is looked for anywhere in the error, so the last case can leave out the
    // start of its message.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    // Created up front so that the two-input cases name a real output folder and the report option
    // is what gets refused.
    std::filesystem::create_directory(path("dir"));
    const std::vector<Case> cases = {
        {"one file for two inputs",
         {"process", path("a.wav"), path("b.wav"), "-o", path("dir"), "--report-file",
          path("r.html")},
         "--report-file: names one file, for one input"},
        {"json for two inputs",
         {"process", path("a.wav"), path("b.wav"), "-o", path("dir"), "--report-json",
          path("r.json")},
         "--report-json: names one file, for one input"},
        {"beside standard output",
         {"process", path("a.wav"), "-", "--report"},
         "--report: the output is standard output: give --report-file FILE"},
        {"onto the audio",
         {"process", path("a.wav"), path("o.wav"), "--report-json", path("o.wav")},
         "cannot take a report: name a file of its own"},
    };
    for (const Case& c : cases) {
        const RunResult run = runVambrix(c.args);
        EXPECT_EQ(run.exitCode, EXIT_REFUSED) << c.name;
        EXPECT_NE(run.errorText.find(c.says), std::string::npos) << c.name << ": " << run.errorText;
        EXPECT_EQ(lines(run.errorText), 1) << c.name << ": " << run.errorText;
    }
    // Checked once after all the cases: no audio from the case that aimed its report at o.wav, no
    // page, and nothing from the two-input cases in their folder.
    EXPECT_FALSE(exists("o.wav"));
    EXPECT_FALSE(exists("r.html"));
    EXPECT_TRUE(folderEntries("dir").empty());
}

// The audio is done and stays; the report's failure is said and counts.
TEST_F(ReportCommandTest, ReportThatCannotBeWrittenFailsTheRunNotTheAudio) {
    // The folder is deliberately not created, so opening the page fails. The last check of the
    // test also holds the program to not creating it.
    const std::string page = path("missing/report.html");
    const RunResult run =
        runVambrix({"process", "-q", path("a.wav"), path("out.wav"), "--report-file", page});
    // Code 1 and not 2, since the render had already run; the one line of error has to name the
    // page's path.
    EXPECT_EQ(run.exitCode, EXIT_FILE_ERROR);
    EXPECT_NE(run.errorText.find(page), std::string::npos) << run.errorText;
    EXPECT_EQ(lines(run.errorText), 1) << run.errorText;
    EXPECT_TRUE(exists("out.wav"));
    EXPECT_FALSE(exists("missing"));
}

// Standard output carries the audio; the page goes where --report-file says.
TEST_F(ReportCommandTest, ReportOfAStreamedOutput) {
    // The counterpart of the refused bare --report: with "-" there is no output name to derive a
    // page from, but an explicit file settles it.
    const RunResult run =
        runVambrix({"process", "-q", path("b.wav"), "-", "--report-file", path("piped.html")});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_GT(run.outputText.size(), 44u);
    EXPECT_NE(readText(path("piped.html")).find("<svg class=\"plot\""), std::string::npos);
}

// One row per input, each linking to its report; a failed input is a row
// without a link that says why.
TEST_F(ReportCommandTest, BatchPageLinksEveryReport) {
    std::filesystem::create_directory(path("dir"));
    // The name passes for audio but the content does not, so this input fails while the two others
    // go through.
    writeText(path("broken.wav"), "not a sound file");
    const RunResult run = runVambrix({"process", "-q", path("a.wav"), path("b.wav"),
                                      path("broken.wav"), "-o", path("dir"), "--report"});
    // One failed input decides the exit code of the whole batch, yet the index page is still
    // written and covers all three.
    EXPECT_EQ(run.exitCode, EXIT_FILE_ERROR) << run.errorText;
    const std::string page = readText(path("dir/index.html"));
    for (const char* report : {"a.report.html", "b.report.html"}) {
        EXPECT_TRUE(exists(std::string("dir/") + report)) << report;
        // The links are bare file names, relative to index.html in the same folder, so the folder
        // can be moved as a whole.
        EXPECT_NE(page.find(std::string("<a href=\"") + report + "\">"), std::string::npos)
            << report;
    }
    // The match stops after "failed: ", which requires the row and its marking but leaves the
    // wording of the reason open.
    EXPECT_NE(page.find("broken.wav <span class=\"failed\">failed: "), std::string::npos);
    EXPECT_FALSE(exists("dir/broken.report.html"));
}

}  // namespace
}  // namespace vambrix::tools::test
