// The vambrix command line: renders audio files through the engine.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/demo_signal.h"
#include "tools/engine_host.h"
#include "tools/presets.h"
#include "tools/render_file.h"
#include "tools/tool_error.h"

namespace vambrix::tools {
namespace {

constexpr int EXIT_USAGE = 2;

// addProcessCommand binds the options to these fields by reference, so the object must outlive
// app.parse(), as the local in run() does. An absent flag leaves its optional empty.
struct ProcessArguments {
    std::string input;
    std::string output;
    std::optional<std::string> settingsFile;
    std::optional<std::string> statusPage;
};

void addProcessCommand(CLI::App& app, ProcessArguments& args) {
    CLI::App* process = app.add_subcommand("process", "render an audio file through the engine");
    process->add_option("IN", args.input, "input audio file (WAV, FLAC, AIFF, OGG, ...)")
        ->required();
    process->add_option("OUT", args.output, "output file, same format as the input")->required();
    process->add_option("--settings", args.settingsFile,
                        "settings file, read at start and re-read about once a second");
    process->add_option("--status", args.statusPage,
                        "status page, rewritten at every settings refresh");
}

// Without a settings file the default preset supplies the values. A named file is opened and
// closed at once just to prove it readable: the engine's refresh skips a file it cannot open, so
// the run would otherwise go on without the settings asked for.
EngineSettings engineSettings(const ProcessArguments& args) {
    EngineSettings settings;
    settings.settingsFile = args.settingsFile;
    settings.statusPage = args.statusPage;
    if (!args.settingsFile) {
        settings.preset = findPreset(DEFAULT_PRESET_NAME);
    } else if (std::FILE* f = std::fopen(args.settingsFile->c_str(), "r")) {
        std::fclose(f);
    } else {
        throw ToolError(*args.settingsFile, "cannot read the settings file");
    }
    return settings;
}

int runProcess(const ProcessArguments& args) {
    // engineSettings runs while the job is being built, so an unreadable settings file throws
    // before renderFile is called.
    RenderJob job{args.input, args.output, engineSettings(args), {}};
    if (!args.settingsFile)
        job.startNote = "vambrix: no --settings given, using the built-in preset '" +
                        std::string(DEFAULT_PRESET_NAME) + "'";
    renderFile(job);
    return 0;
}

int run(int argc, char** argv) {
    CLI::App app{"vambrix: five-band loudness processing of audio files"};
    // Exactly one subcommand must be given, so after a successful parse whatever is not
    // generate-demo is process.
    app.require_subcommand(1);
    ProcessArguments processArgs;
    addProcessCommand(app, processArgs);
    std::string demoPath;
    CLI::App* demo = app.add_subcommand("generate-demo", "write a demo signal to process");
    demo->add_option("OUT", demoPath, "output WAV file")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 reports --help by throwing too; exit() prints the text and returns 0 for it. Its
        // nonzero codes all become EXIT_USAGE.
        return app.exit(error) == 0 ? 0 : EXIT_USAGE;
    }
    if (demo->parsed()) {
        writeDemoSignal(demoPath);
        return 0;
    }
    return runProcess(processArgs);
}

}  // namespace
}  // namespace vambrix::tools

int main(int argc, char** argv) {
    // ToolError carries its own exit code, so its handler stands before the general one, which
    // returns EXIT_FILE_ERROR.
    try {
        return vambrix::tools::run(argc, argv);
    } catch (const vambrix::tools::ToolError& error) {
        std::fprintf(stderr, "vambrix: error: %s\n", error.what());
        return error.exitCode();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vambrix: error: %s\n", error.what());
        return vambrix::tools::EXIT_FILE_ERROR;
    }
}
