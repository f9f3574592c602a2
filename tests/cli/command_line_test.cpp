// End to end: what the program says about a command line it cannot take.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "renderer_fixture.h"

namespace vambrix::tools::test {
namespace {

constexpr int EXIT_USAGE_CODE = 2;

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

const UsageCase USAGE_CASES[] = {
    {"UnknownCommand", {"render"}},
    {"UnknownOption", {"process", "a.wav", "b.wav", "--bogus"}},
    {"NoFiles", {"process"}},
    {"BitsNotOffered", {"process", "a.wav", "b.wav", "--bits", "12"}},
    {"NegativePreroll", {"process", "a.wav", "b.wav", "--preroll", "-1"}},
    {"AnalyzeWithoutFiles", {"analyze"}},
    {"ConsolePortOutOfRange", {"stream", "--console", "65536"}},
    {"ConsoleAddressNotNumeric", {"stream", "--console", "example.org:8080"}},
    {"ConsoleIpv6WithoutBrackets", {"console", "--listen", "::1:8080"}},
    {"ConsoleTokenWithoutConsole", {"stream", "--console-token", "abc"}},
    {"NegativeDeadAir", {"stream", "--dead-air", "-1"}},
};

class CommandLineUsageTest : public RendererTest,
                             public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CommandLineUsageTest, OneErrorLineAndExitCode2) {
    const RunResult run = runVambrix(GetParam().args);
    EXPECT_EQ(run.exitCode, EXIT_USAGE_CODE);
    EXPECT_EQ(std::count(run.errorText.begin(), run.errorText.end(), '\n'), 1) << run.errorText;
    EXPECT_EQ(run.errorText.rfind("vambrix: error: ", 0), 0u) << run.errorText;
    EXPECT_EQ(run.outputText, "");
}

INSTANTIATE_TEST_SUITE_P(Cli, CommandLineUsageTest, ::testing::ValuesIn(USAGE_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// No command, `help` and `--help` list every command on standard output.
TEST_F(RendererTest, CliWithoutACommandListsTheCommands) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"help"}, {"--help"}}) {
        const RunResult run = runVambrix(args);
        const std::string shown = args.empty() ? "(none)" : args.front();
        EXPECT_EQ(run.exitCode, 0) << shown;
        EXPECT_EQ(run.errorText, "") << shown;
        for (const char* command :
             {"process", "analyze", "presets", "generate-demo", "stream", "console", "help"})
            EXPECT_NE(run.outputText.find(std::string("\n  ") + command + " "), std::string::npos)
                << shown << " does not list " << command << ":\n" << run.outputText;
    }
}

TEST_F(RendererTest, CliVersionIsOneLine) {
    const RunResult run = runVambrix({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.outputText, "vambrix " VAMBRIX_VERSION "\n");
}

// A command's help; the stream's states the delay it adds.
TEST_F(RendererTest, CliHelpGoesToStandardOutputAndSucceeds) {
    for (const auto& [command, says] : std::vector<std::pair<std::string, std::string>>{
             {"process", "--preroll"}, {"stream", "look-ahead of 2334 frames at 44100 Hz"}}) {
        const RunResult run = runVambrix({command, "--help"});
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_NE(run.outputText.find(says), std::string::npos) << run.outputText;
    }
}

}  // namespace
}  // namespace vambrix::tools::test
