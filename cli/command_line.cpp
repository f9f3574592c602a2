/*
 * Turns argv into a CommandLine by describing the commands to CLI11 and letting it fill the
 * fields. The add functions bind options to fields or to callbacks that hold references, so the
 * CommandLine given to defineCommandLine has to stay in place until the parse is over. Values are
 * checked during the parse: a validator returns an error text, a callback throws ValidationError,
 * and both end in reportParseOutcome. parseCommandLine then sets either an exit code, when nothing
 * is left to run, or the action of the chosen command.
 */
#include "cli/command_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>

#include <CLI/CLI.hpp>

#include "cli/codec_headroom.h"
#include "base/exit_codes.h"
#include "audio_io/output_kind.h"
#include "audio_io/sound_file.h"
#include "audio_io/output_file.h"
#include "base/tool_error.h"
#include "console/request_guard.h"

namespace vambrix::tools {
namespace {

// The range constructor builds each string in place, which is needed because a string_view
// converts to a string only explicitly.
std::vector<std::string> names(std::span<const std::string_view> list) {
    return {list.begin(), list.end()};
}

// A finite number of seconds, 0 or more ("nan" and "inf" are not).
const CLI::Validator SECONDS(
    [](std::string& text) {
        // strtod leaves end at the first character it did not use. "2.5" ends on the terminating
        // zero and passes; "2.5s" stops at the s and an empty text leaves end at the start, so
        // both are refused. "1e999" overflows to infinity, which isfinite refuses.
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        const bool valid =
            end != text.c_str() && *end == '\0' && std::isfinite(seconds) && seconds >= 0.0;
        // To CLI11 an empty string means valid, and any other text is the error to show.
        return valid ? std::string() : "not a number of seconds, 0 or more: " + text;
    },
    "SECONDS");

// A finite number from `lowest` to `highest`, the whole text.
std::optional<double> numberWithin(const std::string& text, double lowest, double highest) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Both limits are included. The test is a negated "inside" because every ordered comparison
    // with NaN is false: "nan" fails the inner test and is refused, while asking for value <
    // lowest or value > highest would let it through.
    if (end == text.c_str() || *end != '\0' || !(value >= lowest && value <= highest))
        return std::nullopt;
    return value;
}

// The error texts in ceilingValue and targetValue spell these limits out, so numbers and texts
// have to change together. The ceilings set by --for come from CODEC_HEADROOMS and do not pass
// through this range.
constexpr double MIN_CEILING_DBTP = -30.0, MAX_CEILING_DBTP = 0.0;
constexpr double MIN_TARGET_LUFS = -60.0, MAX_TARGET_LUFS = 0.0;

// "off", or a ceiling in dBTP.
std::optional<double> ceilingValue(const std::string& text) {
    // An empty result is a valid answer here, meaning no ceiling, so a bad number has to throw
    // instead of returning one. "off" is tested first because numberWithin would refuse it.
    if (text == "off") return std::nullopt;
    const std::optional<double> dbtp = numberWithin(text, MIN_CEILING_DBTP, MAX_CEILING_DBTP);
    // ValidationError puts the option's name before the text and is a ParseError, so
    // parseCommandLine catches it. A ceiling of 2 gives "--ceiling: not a ceiling from -30 to 0
    // dBTP, or off: 2".
    if (!dbtp)
        throw CLI::ValidationError("--ceiling", "not a ceiling from -30 to 0 dBTP, or off: " + text);
    return dbtp;
}

// There is no "off" here: a command line without --target never calls this and leaves targetLufs
// as it was. -23 is returned as it is; 5 lies over the upper limit and throws.
double targetValue(const std::string& text) {
    const std::optional<double> lufs = numberWithin(text, MIN_TARGET_LUFS, MAX_TARGET_LUFS);
    if (!lufs)
        throw CLI::ValidationError("--target", "not a loudness from -60 to 0 LUFS: " + text);
    return *lufs;
}

void addRenderOptions(CLI::App& process, RenderOptions& render) {
    // The flag is negative and the field positive, so a callback writes false; bound directly, the
    // field would become true when the flag is given. --no-dither works the same way.
    process.add_flag(
        "--no-resample", [&render](int64_t) { render.resample = false; },
        "process at the file's own rate (time constants then scale)");
    process.add_flag("--mono", render.mono,
                     "write a mono file, the mean of the processed left and right (speech; its "
                     "loudness is measured as one channel)");
    process.add_flag("--keep-latency", render.keepLatency,
                     "write the raw stream, with the engine's delay of 2334 frames (after a "
                     "pre-roll those frames are the end of the pre-roll)");
    // SECONDS sees the text before it is converted into the field, and default_val shows the
    // default in the help.
    process
        .add_option("--preroll", render.prerollSeconds,
                    "seconds the engine runs over the start before rendering (0: none)")
        ->check(SECONDS)
        ->default_val(DEFAULT_PREROLL_SECONDS);
    // IsMember matches the whole name, case included, and lists the choices in the help, so a name
    // added to FORMAT_NAMES is accepted here without a change.
    process.add_option("--format", render.format.container, "output format")
        ->check(CLI::IsMember(names(FORMAT_NAMES)));
    process.add_option("--bits", render.format.bits, "output samples: 16, 24 or 32f (float)")
        ->check(CLI::IsMember(names(BITS_NAMES)));
    process
        .add_option_function<std::string>(
            "--ceiling",
            [&render](const std::string& text) { render.ceilingDbtp = ceilingValue(text); },
            "true-peak ceiling in dBTP on what is written, or off (default -1)")
        ->type_name("DBTP|off");
    process
        .add_option_function<std::string>(
            "--target",
            [&render](const std::string& text) { render.targetLufs = targetValue(text); },
            "bring the output to this integrated loudness (two passes; the ceiling still holds)")
        ->type_name("LUFS");
    process.add_flag(
        "--no-dither", [&render](int64_t) { render.dither = false; },
        "no TPDF dither on 16-bit output");
    // Kept in a variable so that --bitrate can exclude it. CLI11 applies an exclusion both ways,
    // so the two together are refused in either order. Quality accepts both 0 and HIGHEST_QUALITY,
    // while a bit rate of 0 fails PositiveNumber.
    CLI::Option* quality =
        process
            .add_option("--quality", render.format.quality,
                        "ogg, mp3 and opus: variable bit rate of this quality, 0 to 10 (best); "
                        "default: ogg 4, mp3 6, opus the encoder's own rate (about 60 kbit/s a "
                        "channel)")
            ->check(CLI::Range(0.0, HIGHEST_QUALITY));
    process
        .add_option("--bitrate", render.format.bitrateKbps,
                    "mp3 and opus: constant bit rate in kbit/s")
        ->check(CLI::PositiveNumber)
        ->excludes(quality);
}

void addProcessCommand(CLI::App& app, ProcessCommand& command) {
    CLI::App* process = app.add_subcommand(
        "process", "render audio files through the engine (IN OUT, or IN... -o DIR)");
    // One list holds both forms. The parser asks only for one name or more and does not tell an
    // output from an input.
    process->add_option("FILES", command.files, "IN OUT, or the inputs with -o")->required();
    process->add_option("-o,--output-folder", command.outputFolder,
                        "write each input into this folder under its own name");
    process->add_option("--settings", command.settingsFile,
                        "settings file, read once at the start and applied at every refresh");
    process->add_flag("--live-settings", command.liveSettings,
                      "read the settings file again at every refresh (about once a second), "
                      "as the plug-ins do");
    // Both ends of the range are allowed: 1 passes, 0 and MAX_PENDING_OUTPUTS + 1 are refused.
    process
        ->add_option("-j,--jobs", command.jobs,
                     "files rendered at once (default: the cores available)")
        ->check(CLI::Range(1, MAX_PENDING_OUTPUTS));
    process->add_option("--status", command.statusPage,
                        "status page, rewritten at every settings refresh");
    process->add_option("--preset", command.preset, "a shipped preset, built in or installed (see `vambrix presets`)");
    process->add_flag("-q,--quiet", command.quiet,
                      "no progress, notes or loudness table (--json still prints)");
    process->add_flag("--json", command.json, "print the loudness table as JSON");
    process->add_flag("--report", command.report,
                      "write a report page beside each output (NAME.report.html: loudness, true "
                      "peak and gains over time); with -o also DIR/index.html, a row per file");
    process->add_option("--report-file", command.reportFile,
                        "write the one input's report page to this file (needed when the "
                        "output is -)");
    process->add_option("--report-json", command.reportJson,
                        "write the one input's report as JSON, every series at 100 ms");
    addRenderOptions(*process, command.render);
}

// The choices, their help text and the ceiling lookup all read CODEC_HEADROOMS, so a new row there
// becomes a --for choice with nothing to change in this file.
std::vector<std::string> codecNames() {
    std::vector<std::string> list;
    for (const CodecHeadroom& headroom : CODEC_HEADROOMS) list.emplace_back(headroom.name);
    return list;
}

// What each --for choice stands for and the ceiling it sets.
std::string codecChoicesText() {
    std::string text =
        "the codec that encodes the stream downstream: a ceiling low enough that the decoded "
        "stream stays at or under -1 dBTP, as measured on real music (not guaranteed for "
        "all):";
    for (const CodecHeadroom& headroom : CODEC_HEADROOMS) {
        // An entry reads " mp3-64 (MP3 at 64 kbit/s) -3.8 dBTP;". The views are copied into
        // strings because %s needs a terminating zero, and the copies live until snprintf has
        // returned. An entry of more than 127 characters would be cut short, not written past the
        // buffer.
        char entry[128];
        std::snprintf(entry, sizeof entry, " %s (%s) %.1f dBTP;",
                      std::string(headroom.name).c_str(), std::string(headroom.codec).c_str(),
                      headroom.ceilingDbtp);
        text += entry;
    }
    // Turns the semicolon of the last entry into a full stop. This counts on the table having at
    // least one row; with none it would replace the colon of the introduction.
    text.back() = '.';
    return text;
}

// A console address refused on the command line, before any audio.
CLI::Validator listenAddressCheck() {
    // The empty description adds nothing to the type name in the help, which the options using
    // this check set themselves.
    return CLI::Validator(
        [](const std::string& text) {
            // Called only for its exception: the parsed address is dropped, and the option stores
            // the text as it was typed.
            try {
                console::parseListenAddress(text);
                return std::string();
            } catch (const std::invalid_argument& error) {
                // CLI11 puts the option's name before the error, so the message's own prefix, up
                // to the first colon and space, is cut: "a: b" becomes "b".
                const std::string why = error.what();
                return why.substr(why.find(": ") + 2);
            }
        },
        "");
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
    // The needs run both ways, so the four options come together or not at all: --rate alone is
    // refused, and so is --raw with one of the three missing. needs returns the option it was
    // called on, so the chain below attaches all three to --raw.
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
    // Kept so that --for can exclude it. Both write ceilingDbtp, and with neither given the field
    // keeps its default.
    CLI::Option* ceiling =
        stream
            ->add_option_function<std::string>(
                "--ceiling",
                [&command](const std::string& text) { command.ceilingDbtp = ceilingValue(text); },
                "the true-peak ceiling after the engine in dBTP (default -1), or off: the "
                "engine's output alone, exactly what the plug-ins give")
            ->type_name("DBTP|off");
    stream
        ->add_option_function<std::string>(
            "--for",
            [&command](const std::string& name) {
                // The IsMember check runs before this callback, so the name is in the table by
                // now; opus-96, for one, gives -3.7. That matters because an empty result would
                // mean no ceiling, the same as "off".
                command.ceilingDbtp = codecCeilingDbtp(name);
            },
            codecChoicesText())
        ->type_name("CODEC")
        ->check(CLI::IsMember(codecNames()))
        ->excludes(ceiling);
    stream
        ->add_option("--dead-air", command.deadAirSeconds,
                     "seconds of silence on the input (in stream time) after which dead air is "
                     "said on standard error and shown by the console (default 10; 0: never)")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // Text that is not a number fails the cast, and a negative number or NaN fails the
                // comparison. 0 passes, as it is the way to ask for no dead-air notice.
                double seconds = -1.0;
                return CLI::detail::lexical_cast(text, seconds) && seconds >= 0.0
                           ? std::string()
                           : "takes a number of seconds, 0 or more";
            },
            ""))
        ->type_name("SECONDS");
    stream
        ->add_option("--console", command.console,
                     "serve the console, a web page of live meters and settings, on "
                     "[ADDRESS:]PORT (address 127.0.0.1 unless given; IPv6 as [::1]:PORT; "
                     "port 0 takes a free one)")
        ->check(listenAddressCheck())
        ->type_name("[ADDRESS:]PORT");
    // needs looks the name up at the moment of the call, so --console has to be added before the
    // two options that depend on it.
    stream
        ->add_option("--console-token", command.consoleToken,
                     "the token the console asks for on every request (default: a new one "
                     "at each start, asked for with every change, and with every request "
                     "beyond this machine, where it is printed)")
        ->needs("--console")
        ->type_name("TOKEN");
    stream
        ->add_option("--console-origin", command.consoleOrigins,
                     "an origin the console is also served under, such as a reverse proxy's "
                     "https://NAME")
        ->needs("--console")
        ->type_name("URL");
}

void addConsoleCommand(CLI::App& app, ConsoleCommand& command) {
    CLI::App* console = app.add_subcommand(
        "console", "serve the console, a web page, for the plug-ins on this machine: what their "
                   "status page shows, and their settings file to edit");
    // capture_default_str reads the default shown in the help from command.listen, so the field
    // has to hold it before this call.
    console->add_option("--listen", command.listen,
                        "[ADDRESS:]PORT to serve on (address 127.0.0.1 unless given; IPv6 as "
                        "[::1]:PORT)")
        ->capture_default_str()
        ->check(listenAddressCheck())
        ->type_name("[ADDRESS:]PORT");
    console->add_option("--settings", command.settingsFile,
                        "the settings file to edit (default: the plug-ins' Vambrix.in in the "
                        "home folder)");
    console->add_option("--status", command.statusPage,
                        "the status page to show (default: the plug-ins' Vambrix.html)");
    console->add_option("--console-token", command.token,
                        "the token the console asks for on every request (default: a new one "
                        "at each start, asked for with every change, and with every request "
                        "beyond this machine, where it is printed)")
        ->type_name("TOKEN");
    console->add_option("--console-origin", command.origins,
                        "an origin the console is also served under, such as a reverse proxy's "
                        "https://NAME")
        ->type_name("URL");
}

void addAnalyzeCommand(CLI::App& app, AnalyzeCommand& command) {
    CLI::App* analyze =
        app.add_subcommand("analyze", "print the loudness of audio files (EBU R 128)");
    analyze->add_option("FILES", command.files, "audio files")->required();
    analyze->add_flag("--json", command.json, "print the table as JSON");
}

// Help asked for is printed as CLI11 prints it; a usage error is one line.
int reportParseOutcome(const CLI::App& app, const CLI::ParseError& error) {
    // A request for help or the version also ends the parse with an exception, one whose exit code
    // is Success; app.exit prints the text and returns 0. For other errors app.exit would add a
    // hint of its own and return CLI11's code, so the message is printed here and EXIT_REFUSED
    // returned instead.
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error);
    printError(error.what());
    return EXIT_REFUSED;
}

}  // namespace

// Describes the commands without parsing anything. parseCommandLine compares the command names as
// text, so a command renamed here has to be renamed there too.
void defineCommandLine(CLI::App& app, CommandLine& line) {
    app.description("vambrix: five-band loudness processing of audio files");
    // The two literals are joined by the compiler, so VAMBRIX_VERSION has to be defined as a
    // quoted string.
    app.set_version_flag("--version", "vambrix " VAMBRIX_VERSION, "print the version and exit");
    // No command at all is allowed, so that a bare `vambrix` gets as far as printing the help. The
    // limit of one also stops CLI11 from looking for a second command: in `vambrix analyze check`
    // the last word is taken as a file name.
    app.require_subcommand(0, 1);
    addProcessCommand(app, line.process);
    addStreamCommand(app, line.stream);
    addConsoleCommand(app, line.console);
    addAnalyzeCommand(app, line.analyze);
    CLI::App* check = app.add_subcommand(
        "check", "read a settings file as the engine will: the value of each key it sets, and "
                 "warnings about what looks like a mistake");
    check->add_option("FILE", line.check.file, "settings file")->required();
    app.add_subcommand("presets", "list the presets, built in and installed");
    CLI::App* demo = app.add_subcommand("generate-demo", "write a demo signal to process");
    demo->add_option("OUT", line.demoOutput, "output file: .wav, .flac, .aiff, .ogg, .mp3 or .opus")
        ->required();
    // set_help_flag without a name takes the --help option away from this command.
    app.add_subcommand("help", "print these commands")->set_help_flag();
}

// Each path sets one of the two results: exitCode after an error or printed help, action for a
// command still to be run.
CommandLine parseCommandLine(int argc, char** argv) {
    CLI::App app;
    CommandLine line;
    defineCommandLine(app, line);

    try {
        // Fields are filled and callbacks run inside this call, so line may already hold some
        // values when it throws.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        line.exitCode = reportParseOutcome(app, error);
        return line;
    }
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    // No command counts as `help`. Taking the front is enough, since at most one command can have
    // been chosen.
    const std::string name = chosen.empty() ? "help" : chosen.front()->get_name();
    // app.help() would hand over to the chosen subcommand, so after `vambrix help` it would
    // describe that command alone. Calling the formatter on the app itself avoids this.
    if (name == "help") {
        // The program's own help, not that of the `help` command.
        const std::string text =
            app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
        std::fputs(text.c_str(), stdout);
        line.exitCode = EXIT_DONE;
    } else if (name == "presets") {
        line.action = CommandLine::Action::ListPresets;
    } else if (name == "generate-demo") {
        line.action = CommandLine::Action::GenerateDemo;
    } else if (name == "analyze") {
        line.action = CommandLine::Action::Analyze;
    } else if (name == "stream") {
        line.action = CommandLine::Action::Stream;
    } else if (name == "console") {
        line.action = CommandLine::Action::Console;
    } else if (name == "check") {
        line.action = CommandLine::Action::Check;
    } else {
        // Any name not compared above ends here, so a new command needs a branch of its own or it
        // would run as `process`.
        line.action = CommandLine::Action::Process;
    }
    return line;
}

}  // namespace vambrix::tools
