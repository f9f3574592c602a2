// The manual page: every command and option that --help shows, in roff
// that a man reader takes as text.
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "cli/man_page.h"

namespace vambrix::tools::test {
namespace {

// The name becomes the suffix of the generated test's name, where GoogleTest takes only letters,
// digits and underscores, and each must be unique.
struct RoffCase {
    const char* name;
    const char* text;
    const char* roff;
};

void PrintTo(const RoffCase& c, std::ostream* os) { *os << c.name; }

// Both texts are C++ literals, so a doubled backslash stands for one: c:\Vambrix.in must become
// c:\eVambrix.in, since \e prints a backslash. A dot or quote is a roff request only at the start
// of a line, so \& goes before it there, also after a newline, but not inside a.wav b.wav.
const RoffCase ROFF_CASES[] = {
    {"Plain", "render files", "render files"},
    {"Hyphens", "--no-dither", "\\-\\-no\\-dither"},
    {"Backslash", "c:\\Vambrix.in", "c:\\eVambrix.in"},
    {"DotStartsALine", ".in files\n.so", "\\&.in files\n\\&.so"},
    {"QuoteStartsALine", "'quoted'", "\\&'quoted'"},
    {"DotInsideALine", "a.wav b.wav", "a.wav b.wav"},
};

class RoffTextTest : public ::testing::TestWithParam<RoffCase> {};

TEST_P(RoffTextTest, EscapesWhatRoffWouldRead) {
    EXPECT_EQ(roffText(GetParam().text), GetParam().roff);
}

INSTANTIATE_TEST_SUITE_P(ManPage, RoffTextTest, ::testing::ValuesIn(ROFF_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ManPage, ListsEveryCommandAndOptionWithItsDescription) {
    CLI::App app;
    CommandLine line;
    defineCommandLine(app, line);
    const std::string page = manPage(app, "/opt/vambrix/share/vambrix/presets");

    // rfind from position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(page.rfind(".TH VAMBRIX 1 ", 0), 0u);
    EXPECT_NE(page.find("vambrix " VAMBRIX_VERSION), std::string::npos);
    EXPECT_NE(page.find(".TP\n\\fI" + roffText("/opt/vambrix/share/vambrix/presets") + "\\fR\n"),
              std::string::npos);
    // Through the const reference, the overload with a filter gives const pointers. An empty
    // filter takes in every subcommand, parsed or not, and nothing is parsed here.
    const CLI::App& top = app;
    std::vector<const CLI::App*> commands = top.get_subcommands({});
    ASSERT_FALSE(commands.empty());
    commands.push_back(&app);
    for (const CLI::App* command : commands) {
        if (command != &app) {
            EXPECT_NE(page.find(".SS \"" + roffText(command->get_name()) + "\""), std::string::npos)
                << command->get_name();
            EXPECT_NE(page.find(roffText(command->get_description())), std::string::npos)
                << command->get_name();
        }
        for (const CLI::Option* option : command->get_options()) {
            const std::string shown = command->get_name() + " " + option->get_name();
            // CLI11 gives names without their dashes, so the escaped dashes are added here:
            // no-dither is sought as \fB\-\-no\-dither\fR.
            for (const std::string& name : option->get_lnames())
                EXPECT_NE(page.find("\\fB\\-\\-" + roffText(name) + "\\fR"), std::string::npos)
                    << shown;
            for (const std::string& name : option->get_snames())
                EXPECT_NE(page.find("\\fB\\-" + roffText(name) + "\\fR"), std::string::npos)
                    << shown;
            EXPECT_NE(page.find(roffText(option->get_description())), std::string::npos) << shown;
        }
    }
}

}  // namespace
}  // namespace vambrix::tools::test
