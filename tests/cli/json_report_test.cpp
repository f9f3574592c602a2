// The --json reports when a file name holds bytes that are not UTF-8: each
// report parses as strict UTF-8 JSON, the name is given with U+FFFD for
// those bytes, and its bytes themselves in hex beside it.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include "renderer_fixture.h"

namespace vambrix::tools::test {
namespace {

using nlohmann::json;

// "café" in Latin-1, and that name as the reports write it.
const std::string LATIN1_NAME = "caf\xe9.wav";
const std::string SHOWN_NAME = "caf\xef\xbf\xbd.wav";
const std::string NAME_HEX = "636166e92e776176";

class JsonReportTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        writeAudio(path(LATIN1_NAME), {44100, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, programSignal(44100, 2)});
    }
};

TEST_F(JsonReportTest, ProcessGivesANameThatIsNotUtf8AsTextAndAsItsBytes) {
    const RunResult run = runVambrix({"process", path(LATIN1_NAME), path("out.wav"), "--json", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const json report = json::parse(run.outputText);  // throws on bytes that are not UTF-8
    const json& file = report.at("files").at(0);
    EXPECT_EQ(file.at("input"), path(SHOWN_NAME));
    EXPECT_EQ(file.at("input_hex").get<std::string>().ends_with(NAME_HEX), true) << file;
    EXPECT_EQ(file.at("output"), path("out.wav"));
    EXPECT_FALSE(file.contains("output_hex")) << "a UTF-8 name needs no bytes beside it";
    const json& input = file.at("measurements").at(0);
    EXPECT_EQ(input.at("file"), path(SHOWN_NAME));
    EXPECT_TRUE(input.contains("file_hex"));
    EXPECT_TRUE(input.at("integrated_lufs").is_number());
}

TEST_F(JsonReportTest, AnalyzeAndAFailedRenderAreUtf8Too) {
    const RunResult analyzed = runVambrix({"analyze", path(LATIN1_NAME), "--json"});
    ASSERT_EQ(analyzed.exitCode, 0) << analyzed.errorText;
    const json rows = json::parse(analyzed.outputText).at("measurements");
    EXPECT_EQ(rows.at(0).at("file"), path(SHOWN_NAME));
    EXPECT_EQ(rows.at(0).at("file_hex").get<std::string>().ends_with(NAME_HEX), true);

    const std::string missing = path("gone\xff.wav");
    const RunResult failed = runVambrix({"process", missing, path("out.wav"), "--json", "-q"});
    EXPECT_NE(failed.exitCode, 0);
    const json report = json::parse(failed.outputText);
    const json& file = report.at("files").at(0);
    EXPECT_EQ(file.at("status"), "failed");
    EXPECT_NE(file.at("reason").get<std::string>().find("gone\xef\xbf\xbd.wav"), std::string::npos)
        << file;
}

}  // namespace
}  // namespace vambrix::tools::test
