/*
 * Carries audio from an input descriptor through the engine to an output descriptor, and writes
 * its messages to standard error because standard output holds the audio. runStream arms the stop
 * signals and turns the way a run ends into an exit code; streamAudio does the work. It opens the
 * input first, since the console needs its format, then resolves the settings, builds the stream,
 * and starts the console and attaches it to the log before the run. During the run the log, as the
 * stream's observer, passes samples and gains to the console when there is one.
 */
#include "cli/stream_command.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_io/pcm_stream.h"
#include "base/exit_codes.h"
#include "base/stop_signal.h"
#include "base/tool_error.h"
#include "cli/console_command.h"
#include "cli/startup_checks.h"
#include "console/stream_console.h"
#include "engine/engine.h"
#include "render/engine_host.h"
#include "render/live_stream.h"
#include "settings/settings_paths.h"
#include "settings/usable_settings_file.h"

namespace vambrix::tools {
namespace {

constexpr const char* INPUT_NAME = "standard input";
constexpr double MS_PER_SECOND = 1000.0;

// Raw samples carry no header, so their rate, channels and sample type come from the options;
// those three are not looked at for a WAV stream.
PcmInput openInput(const StreamCommand& command, int fd) {
    if (!command.raw) return PcmInput::wav(fd, INPUT_NAME);
    const std::optional<PcmSamples> samples = pcmSamplesNamed(command.bits);
    if (!samples) throw ToolError("--bits " + command.bits, "takes 16, 24 or 32f", EXIT_REFUSED);
    return PcmInput(fd, INPUT_NAME, PcmFormat{command.rate, command.channels, *samples});
}

// True for whatever exists at the path, a folder included, so streamSettings can tell "nothing
// there" from "there but unusable". The error_code overload keeps a path that cannot be examined
// from throwing; it counts as absent.
bool isFile(const std::string& path) {
    std::error_code ignored;
    return !path.empty() && std::filesystem::exists(path, ignored);
}

// An empty path would leave a hole in the middle of the message.
std::string placeName(const std::string& path) {
    return path.empty() ? "the plug-ins' place (no home folder)" : path;
}

// By default the plug-ins' own settings file and status page, re-read
// live, so that a station tunes the stream as it tunes the plug-in. When
// no option names settings and the file there is missing or sets no key
// (empty, cut short, binary, another encoding, a folder, ...), the
// built-in default preset (the bare defaults are silent), and a note
// saying what was found.
EngineSettings streamSettings(const StreamCommand& command) {
    const SettingsPaths fixed = fixedSettingsPaths();
    EngineSettings settings;
    settings.liveSettings = true;
    settings.settingsFile = command.settingsFile.value_or(fixed.settingsFile);
    settings.statusPage = command.statusPage.value_or(fixed.statusPage);
    // Only paths named by an option are checked and can stop the run. The default ones may be
    // missing, which is normal on a machine where the plug-ins have written nothing yet.
    if (command.settingsFile) checkReadable(*command.settingsFile);
    if (command.statusPage) checkStatusPageWritable(*command.statusPage);
    std::string found;
    // A preset named by option is taken whatever the settings file holds. Only its address is
    // kept, so the preset must outlive the settings.
    if (command.preset) {
        settings.preset = &chosenPreset(*command.preset);
    } else if (!command.settingsFile && !usableSettingsFile(*settings.settingsFile, found)) {
        // settingsFile stays set beside the preset, so a console still has a path to write to.
        settings.preset = findPreset(DEFAULT_PRESET_NAME);
        const std::string preset(DEFAULT_PRESET_NAME);
        if (!isFile(*settings.settingsFile)) {
            std::fprintf(stderr,
                         "vambrix stream: no settings file at %s; running on the built-in preset "
                         "'%s'\n",
                         placeName(*settings.settingsFile).c_str(), preset.c_str());
        } else {
            std::fprintf(stderr,
                         "vambrix stream: the settings file %s is %s; running on the built-in "
                         "preset '%s'\n",
                         settings.settingsFile->c_str(), found.c_str(), preset.c_str());
        }
    }
    return settings;
}

// A console error's "WHAT: why" as the program's one line.
ToolError consoleError(const std::exception& error) {
    // Splits at the first colon followed by a space, which passes over the colon before a port:
    // "--console HOST:8080: in use" gives "--console HOST:8080" and "in use". Text without such a
    // colon is reported whole under "--console".
    const std::string text = error.what();
    const size_t colon = text.find(": ");
    if (colon == std::string::npos) return ToolError("--console", text, EXIT_REFUSED);
    return ToolError(text.substr(0, colon), text.substr(colon + 2), EXIT_REFUSED);
}

// The console, when asked for, on the stream's settings file.
std::unique_ptr<console::StreamConsole> startConsole(const StreamCommand& command,
                                                     const EngineSettings& settings,
                                                     const PcmFormat& format) {
    if (!command.console) return nullptr;
    console::StreamConsoleOptions options;
    try {
        // A malformed address throws invalid_argument here, while a failed start throws
        // runtime_error below; neither type derives from the other, so each has its own catch.
        options.server.listen = console::parseListenAddress(*command.console);
    } catch (const std::invalid_argument& error) {
        throw consoleError(error);
    }
    if (!console::isLoopback(options.server.listen.host) && !command.consoleToken)
        std::fprintf(stderr,
                     "vambrix stream: the console listens beyond this machine; every request "
                     "needs the token printed below\n");
    // An empty token makes the server generate one, which is why the notes above and below speak
    // of a printed token only when none was given.
    options.server.token = command.consoleToken.value_or("");
    options.server.publicOrigins = command.consoleOrigins;
    options.settingsFile = *settings.settingsFile;
    if (settings.preset != nullptr) {
        options.presetName = settings.preset->name;
        options.presetText = settings.preset->text;
    }
    // True when the file is the plug-ins' default one, not one named by option.
    const bool fixed = !command.settingsFile;
    options.server.settingsNote = console::settingsFileNote(
        options.settingsFile, fixed, isFile(options.settingsFile), options.presetName);
    options.deadAirSeconds = command.deadAirSeconds;
    // The console takes a plain number, so a run without a ceiling shows it 0.0, while the stream
    // itself gets the empty optional.
    options.ceilingDbtp = command.ceilingDbtp.value_or(0.0);
    options.channels = format.channels;
    options.rate = format.rate;
    try {
        // Construction binds the address, so a port already in use ends the command here, before
        // any audio runs.
        auto started = std::make_unique<console::StreamConsole>(options, consoleHooks());
        std::fprintf(stderr, "vambrix stream: console at %s\n", started->pageAddress().c_str());
        if (started->tokenOnEveryRequest() && !command.consoleToken)
            std::fprintf(stderr, "vambrix stream: console token %s\n", started->token().c_str());
        return started;
    } catch (const std::runtime_error& error) {
        throw consoleError(error);
    }
}

// The stream's log on standard error, and the console's meters when there
// is a console.
class StreamLog final : public LiveStreamObserver {
public:
    // The console is not owned, and null is allowed: the block callbacks then do nothing. The
    // pointer has no lock, so it is set before run().
    void attach(console::StreamConsole* console) { console_ = console; }

    void note(const std::string& line) override {
        std::fprintf(stderr, "vambrix stream: %s\n", line.c_str());
    }

    void inputBlock(const float* frames, size_t count) override {
        if (console_) console_->meters().postInput(frames, count);
    }

    // The block's meters for the console: copies into its rings and its
    // board, which never wait.
    void outputBlock(const float* frames, size_t count, const EngineHost& engine,
                     const DeadAirWatch& deadAir) override {
        if (!console_) return;
        console::LiveMeters& meters = console_->meters();
        meters.postOutput(frames, count);
        // One copy of the view serves all the gains and resets below, so they describe the same
        // moment.
        const EngineView view = engine.view();
        console::BlockMeters block;
        block.inputFrames = deadAir.framesSeen();
        block.silentFrames = deadAir.silentFrames();
        block.refreshes = engine.refreshes();
        block.agcGain = view.agcGain;
        for (int b = 0; b < BANDS; ++b) {
            block.compressorGain[b] = view.compressorGain[b];
            block.limiterGain[b] = view.limiterGain[b];
        }
        block.finalLimiterGain = view.finalLimiterGain;
        block.droppedFrames = view.resets.droppedFrames;
        block.bandResets = view.resets.bandResets;
        meters.postBlock(block);
    }

private:
    console::StreamConsole* console_ = nullptr;
};

// The output takes the input's framing: raw in gives raw out, a WAV stream in gives a WAV header
// out. An empty ceilingDbtp is passed on as it is and means no ceiling.
LiveStreamOptions liveOptions(const StreamCommand& command) {
    LiveStreamOptions options;
    options.resample = command.resample;
    options.wavHeader = !command.raw;
    options.dither = command.dither;
    options.ceilingDbtp = command.ceilingDbtp;
    options.deadAirSeconds = command.deadAirSeconds;
    return options;
}

// Whatever is neither SIGINT nor SIGHUP is reported as SIGTERM.
const char* signalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "SIGTERM";
    }
}

// Being stopped by a signal is a normal end for a live stream, hence the success code.
int reportStop() {
    std::fprintf(stderr, "vambrix stream: stopped by %s\n", signalName(stopSignal()));
    return EXIT_DONE;
}

}  // namespace

std::string streamDelayText() {
    const int ceilingFrames = ceilingLatencyFrames(STREAM_CEILING_DBTP);
    // MS_PER_SECOND is a double, so the division keeps its fraction: 100 frames at 44100 Hz give
    // 100 * 1000.0 / 44100 = 2.27 ms.
    const double engineMs = ENGINE_LATENCY_FRAMES * MS_PER_SECOND / SAMPLE_RATE;
    const double ceilingMs = ceilingFrames * MS_PER_SECOND / SAMPLE_RATE;
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Delay: the output is the input delayed by the engine's look-ahead of %d "
                  "frames at 44100 Hz (%.2f ms, as in the plug-ins; the same time at other "
                  "rates, and with --no-resample %d frames at the stream's rate), with the "
                  "ceiling or without. At the end of the input the look-ahead is flushed. The "
                  "ceiling (the "
                  "default, and --for) holds %d frames more in the pipe at 44100 Hz (%.2f ms), "
                  "and converting another rate to 44100 Hz and back about 33 ms more; neither "
                  "adds samples, so the output stays %d frames behind the input.",
                  ENGINE_LATENCY_FRAMES, engineMs, ENGINE_LATENCY_FRAMES, ceilingFrames,
                  ceilingMs, ENGINE_LATENCY_FRAMES);
    return text;
}

int streamAudio(const StreamCommand& command, int inFd, int outFd) {
    PcmInput input = openInput(command, inFd);
    const EngineSettings settings = streamSettings(command);
    StreamLog log;
    // The stream works on input, settings and log, which are declared before it and so are
    // destroyed after it.
    LiveStream stream(input, outFd, settings, liveOptions(command), log);
    // Declared last: it stops first, before the stream whose meters it shows.
    const std::unique_ptr<console::StreamConsole> console =
        startConsole(command, settings, input.format());
    log.attach(console.get());
    // run() returns false when a stop signal ended it, and true at the end of the input.
    return stream.run() ? EXIT_DONE : reportStop();
}

int runStream(const StreamCommand& command) {
    // Armed before the input is opened, so that a signal arriving during the start is caught as
    // well.
    catchStopSignals();
    try {
        return streamAudio(command, STDIN_FILENO, STDOUT_FILENO);
    } catch (const OutputClosed&) {
        std::fprintf(stderr, "vambrix stream: standard output was closed; stopping\n");
        return EXIT_FILE_ERROR;
    } catch (const ToolError&) {
        // A stop signal can make a read or write fail on its way out. Once one has arrived, the
        // error is taken as part of the stop and reported as such; without one (0) it goes on to
        // the caller.
        if (stopSignal() == 0) throw;
        return reportStop();
    }
}

}  // namespace vambrix::tools
