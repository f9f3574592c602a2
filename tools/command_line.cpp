#include "tools/command_line.h"

#include <cmath>
#include <cstdlib>
#include <span>

#include <CLI/CLI.hpp>

#include "tools/output_format.h"
#include "tools/tool_error.h"

namespace vambrix::tools {
namespace {

// Copies the views into owned strings, the form in which the allowed values are handed to
// CLI::IsMember.
std::vector<std::string> names(std::span<const std::string_view> list) {
    return {list.begin(), list.end()};
}

// A finite number of seconds, 0 or more ("nan" and "inf" are not).
const CLI::Validator SECONDS(
    [](std::string& text) {
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        // The end pointer catches both bad forms: it equals the start when no number was found,
        // and stops early at trailing text, as at the "s" of "2.5s". An overflow such as "1e999"
        // becomes infinity and is refused by isfinite.
        const bool valid =
            end != text.c_str() && *end == '\0' && std::isfinite(seconds) && seconds >= 0.0;
        // CLI11 takes an empty string as accepted and any other as the error message.
        return valid ? std::string() : "not a number of seconds, 0 or more: " + text;
    },
    "SECONDS");

void addRenderOptions(CLI::App& process, RenderOptions& render) {
    process.add_flag(
        "--no-resample", [&render](int64_t) { render.resample = false; },
        "process at the file's own rate (time constants then scale)");
    process.add_flag("--keep-latency", render.keepLatency,
                     "write the raw stream, with the engine's delay of 2334 frames (after a "
                     "pre-roll those frames are the end of the pre-roll)");
    process
        .add_option("--preroll", render.prerollSeconds,
                    "seconds the engine runs over the start before rendering (0: none)")
        ->check(SECONDS)
        ->default_val(DEFAULT_PREROLL_SECONDS);
    process.add_option("--format", render.format.container, "output container")
        ->check(CLI::IsMember(names(CONTAINER_NAMES)));
    process.add_option("--bits", render.format.bits, "output samples: 16, 24 or 32f (float)")
        ->check(CLI::IsMember(names(BITS_NAMES)));
    process.add_flag(
        "--no-dither", [&render](int64_t) { render.dither = false; },
        "no TPDF dither on 16-bit output");
}

void addProcessCommand(CLI::App& app, ProcessCommand& command) {
    CLI::App* process = app.add_subcommand(
        "process", "render audio files through the engine (IN OUT, or IN... -o DIR)");
    process->add_option("FILES", command.files, "IN OUT, or the inputs with -o")->required();
    process->add_option("-o,--output-folder", command.outputFolder,
                        "write each input into this folder under its own name");
    process->add_option("--settings", command.settingsFile,
                        "settings file, read at start and re-read about once a second");
    process->add_option("--status", command.statusPage,
                        "status page, rewritten at every settings refresh");
    process->add_option("--preset", command.preset, "a built-in preset (see `vambrix presets`)");
    process->add_flag("-q,--quiet", command.quiet,
                      "no progress, notes or loudness table (--json still prints)");
    process->add_flag("--json", command.json, "print the loudness table as JSON");
    addRenderOptions(*process, command.render);
}

void addStreamCommand(CLI::App& app, StreamCommand& command) {
    CLI::App* stream = app.add_subcommand(
        "stream", "process audio from standard input to standard output as it comes");
    stream->footer(streamDelayText());
    stream->add_flag("--raw", command.raw,
                     "raw little-endian samples (with --rate, --channels, --bits) instead of a "
                     "WAV stream");
    CLI::Option* rate = stream->add_option("--rate", command.rate, "raw: the sample rate in Hz");
    CLI::Option* channels =
        stream->add_option("--channels", command.channels, "raw: 1 or 2 channels")
            ->check(CLI::IsMember({1, 2}));
    CLI::Option* bits = stream->add_option("--bits", command.bits, "raw: 16, 24 or 32f (float)")
                            ->check(CLI::IsMember({"16", "24", "32f"}));
    for (CLI::Option* raw : {rate, channels, bits}) raw->needs("--raw");
    stream->get_option("--raw")->needs(rate)->needs(channels)->needs(bits);
    stream->add_flag(
        "--no-resample", [&command](int64_t) { command.resample = false; },
        "run the engine at the stream's own rate, as the plug-ins do (time constants then "
        "scale)");
    stream->add_flag(
        "--no-dither", [&command](int64_t) { command.dither = false; },
        "no TPDF dither on 16-bit output");
    stream->add_option("--settings", command.settingsFile,
                       "settings file, re-read about once a second (default: the plug-ins' "
                       "Vambrix.in in the home folder)");
    stream->add_option("--status", command.statusPage,
                       "status page, rewritten at every settings refresh (default: the "
                       "plug-ins' Vambrix.html)");
    stream->add_option("--preset", command.preset,
                       "start from a built-in preset (see `vambrix presets`); the settings "
                       "file still rewrites the keys it holds");
}

void addAnalyzeCommand(CLI::App& app, AnalyzeCommand& command) {
    CLI::App* analyze =
        app.add_subcommand("analyze", "print the loudness of audio files (EBU R 128)");
    analyze->add_option("FILES", command.files, "audio files")->required();
    analyze->add_flag("--json", command.json, "print the table as JSON");
}

// Help asked for is printed as CLI11 prints it; a usage error is one line.
int reportParseOutcome(const CLI::App& app, const CLI::ParseError& error) {
    // CLI11 also reports --help and --version by throwing, with the exit code Success; app.exit
    // then prints the text asked for.
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error);
    printError(error.what());
    // CLI11's own error codes are dropped, so every usage error ends with the same exit code.
    return EXIT_REFUSED;
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
    CLI::App app{"vambrix: five-band loudness processing of audio files"};
    app.require_subcommand(1);
    CommandLine line;
    addProcessCommand(app, line.process);
    addStreamCommand(app, line.stream);
    addAnalyzeCommand(app, line.analyze);
    CLI::App* presets = app.add_subcommand("presets", "list the built-in presets");
    CLI::App* demo = app.add_subcommand("generate-demo", "write a demo signal to process");
    demo->add_option("OUT", line.demoOutput, "output WAV file")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        line.exitCode = reportParseOutcome(app, error);
        return line;
    }
    const CLI::App* chosen = app.get_subcommands().front();
    if (chosen == presets) line.action = CommandLine::Action::ListPresets;
    else if (chosen == demo) line.action = CommandLine::Action::GenerateDemo;
    else if (chosen->get_name() == "analyze") line.action = CommandLine::Action::Analyze;
    else if (chosen->get_name() == "stream") line.action = CommandLine::Action::Stream;
    else line.action = CommandLine::Action::Process;
    return line;
}

}  // namespace vambrix::tools
