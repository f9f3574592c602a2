// The command line of vambrix: its subcommands and what each was given.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "render/render_options.h"
#include "cli/console_command.h"
#include "cli/stream_command.h"

namespace CLI {
class App;
}

namespace vambrix::tools {

struct ProcessCommand {
    std::vector<std::string> files;  // IN OUT, or with outputFolder the inputs
    std::optional<std::string> outputFolder;
    std::optional<std::string> settingsFile;
    std::optional<std::string> statusPage;
    std::optional<std::string> preset;
    bool liveSettings = false;
    std::optional<int> jobs;  // absent: the cores available
    RenderOptions render;
    bool quiet = false;
    bool json = false;
    // A report page beside each output (NAME.report.html), and with -o a
    // page of them all in the folder.
    bool report = false;
    // The one input's report page here instead.
    std::optional<std::string> reportFile;
    // The one input's report, every series at full resolution, as JSON.
    std::optional<std::string> reportJson;
};

struct AnalyzeCommand {
    std::vector<std::string> files;
    bool json = false;
};

struct CheckCommand {
    std::string file;
};

struct CommandLine {
    enum class Action {
        Process,
        Stream,
        Console,
        Analyze,
        Check,
        ListPresets,
        GenerateDemo,
        Exit
    } action = Action::Exit;
    int exitCode = 0;  // for Exit: help shown, or a usage error
    ProcessCommand process;
    StreamCommand stream;
    ConsoleCommand console;
    AnalyzeCommand analyze;
    CheckCommand check;
    std::string demoOutput;
};

// Declares every subcommand and option on app, each storing into line: the
// one table that parsing, --help and the manual page all read.
void defineCommandLine(CLI::App& app, CommandLine& line);

// Parses the arguments; help, the version and usage errors come back as
// Action::Exit with their message already printed. No subcommand, or
// `help`, prints the commands.
CommandLine parseCommandLine(int argc, char** argv);

}  // namespace vambrix::tools
