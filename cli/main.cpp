// vambrix: renders and measures audio files with the five-band engine.
#include <exception>

#include "engine/engine_params.h"
#include "cli/analyze_command.h"
#include "cli/check_command.h"
#include "cli/command_line.h"
#include "render/demo_signal.h"
#include "cli/presets_command.h"
#include "cli/process_command.h"
#include "cli/stream_command.h"
#include "base/tool_error.h"

namespace vambrix::tools {
namespace {

// Hands the parsed line to one command and returns its exit code. Parsing happens in here too, so
// an exception from it also reaches the handlers in main.
int run(int argc, char** argv) {
    const CommandLine line = parseCommandLine(argc, argv);
    switch (line.action) {
        case CommandLine::Action::Process: return runProcess(line.process);
        case CommandLine::Action::Stream: return runStream(line.stream);
        case CommandLine::Action::Console: return runConsole(line.console);
        case CommandLine::Action::Analyze: return runAnalyze(line.analyze);
        case CommandLine::Action::Check: return runCheck(line.check);
        case CommandLine::Action::ListPresets: return runListPresets();
        case CommandLine::Action::GenerateDemo:
            // Has no result to pass on: a failure has to arrive as an exception.
            writeDemoSignal(line.demoOutput, SAMPLE_RATE);
            return EXIT_DONE;
        case CommandLine::Action::Exit: return line.exitCode;
    }
    // Reached only if the action holds a value outside the enumeration.
    return line.exitCode;
}

}  // namespace
}  // namespace vambrix::tools

int main(int argc, char** argv) {
    try {
        return vambrix::tools::run(argc, argv);
    } catch (const vambrix::tools::ToolError& error) {
        vambrix::tools::printError(error.what());
        return error.exitCode();
    } catch (const std::exception& error) {
        // Other standard exceptions carry no exit code, so they count as file errors.
        vambrix::tools::printError(error.what());
        return vambrix::tools::EXIT_FILE_ERROR;
    }
}
