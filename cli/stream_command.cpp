#include "cli/stream_command.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "settings/settings_paths.h"
#include "settings/usable_settings_file.h"
#include "render/engine_host.h"
#include "render/engine_resets.h"
#include "render/engine_stream.h"
#include "after_engine/stage_chain.h"
#include "audio_io/pcm_stream.h"
#include "cli/console_command.h"
#include "cli/settings_report.h"
#include "cli/startup_checks.h"
#include "audio_io/stereo_blocks.h"
#include "base/stop_signal.h"
#include "base/tool_error.h"
#include "cli/console_command.h"
#include "cli/settings_report.h"
#include "console/stream_console.h"
#include "render/dead_air_watch.h"

namespace vambrix::tools {
namespace {

constexpr const char* INPUT_NAME = "standard input";
constexpr double MS_PER_SECOND = 1000.0;

PcmInput openInput(const StreamCommand& command, int fd) {
    if (!command.raw) return PcmInput::wav(fd, INPUT_NAME);
    const std::optional<PcmSamples> samples = pcmSamplesNamed(command.bits);
    if (!samples) throw ToolError("--bits " + command.bits, "takes 16, 24 or 32f", EXIT_REFUSED);
    return PcmInput(fd, INPUT_NAME, PcmFormat{command.rate, command.channels, *samples});
}

bool isFile(const std::string& path) {
    std::error_code ignored;
    return !path.empty() && std::filesystem::exists(path, ignored);
}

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
    if (command.settingsFile) checkReadable(*command.settingsFile);
    if (command.statusPage) checkStatusPageWritable(*command.statusPage);
    std::string found;
    if (command.preset) {
        settings.preset = &chosenPreset(*command.preset);
    } else if (!command.settingsFile && !usableSettingsFile(*settings.settingsFile, found)) {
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

// Where a stream's settings come from, for a line about them.
std::string settingsName(const EngineSettings& settings) {
    std::string found;
    if (settings.preset != nullptr && !usableSettingsFile(*settings.settingsFile, found))
        return "the preset '" + std::string(settings.preset->name) + "'";
    return *settings.settingsFile;
}

// Says on standard error, as it happens, when the settings file the stream
// re-reads stops or starts setting keys (the refresh keeps the last
// settings while it sets none), and warns whenever the settings the engine
// runs on leave every output switch at 0.
class SettingsWatch {
public:
    explicit SettingsWatch(const EngineSettings& settings)
        : path_(settings.settingsFile.value_or("")),
          usable_(usableSettingsFile(path_, found_)),
          sourceName_(settingsName(settings)) {}

    void check(const EngineHost& engine) {
        // The frame loop counts frames up to its next refresh and starts
        // again from 0 at it: a count other than the frames run since the
        // last look says the engine read the file in between.
        const EngineState& state = engine.state();
        const uint64_t frames = engine.framesRun() - framesAtLook_;
        const bool refreshed = static_cast<uint64_t>(state.refreshCounter) != countAtLook_ + frames;
        framesAtLook_ = engine.framesRun();
        countAtLook_ = static_cast<uint64_t>(state.refreshCounter);
        if (refreshed) lookAtFile();
        const bool off = allSwitchesOff(state.params);
        if (off && !switchesOff_) {
            std::fprintf(stderr,
                         "vambrix stream: warning: every output switch is 0 in the settings it "
                         "runs on (%s), so the output is silent\n",
                         path_.empty() || !usable_ ? sourceName_.c_str() : path_.c_str());
        }
        switchesOff_ = off;
    }

private:
    void lookAtFile() {
        if (path_.empty()) return;
        std::string found;
        const bool usable = usableSettingsFile(path_, found);
        if (usable == usable_ && found == found_) return;
        if (usable) {
            std::fprintf(stderr, "vambrix stream: the settings file %s sets keys now; running on it\n",
                         path_.c_str());
        } else {
            std::fprintf(stderr,
                         "vambrix stream: the settings file %s is %s now; keeping the settings "
                         "it ran on\n",
                         path_.c_str(), found.c_str());
        }
        usable_ = usable;
        found_ = std::move(found);
    }

    std::string path_;
    std::string found_;
    bool usable_;
    std::string sourceName_;
    uint64_t framesAtLook_ = 0;
    uint64_t countAtLook_ = 0;
    bool switchesOff_ = false;
};

// Says on standard error when the engine could not compute frames, with the
// counts since the start: once when it begins, then at most once in
// REPEAT_FRAMES while it goes on, and at the end what was left unsaid.
class ResetLog {
public:
    explicit ResetLog(std::string settingsName) : settingsName_(std::move(settingsName)) {}

    void check(const EngineHost& engine, bool last) {
        const EngineResets now = engine.view().resets;
        if (!anyResets(resetsBetween(said_, now))) return;
        if (!last && saidOnce_ && engine.framesRun() - saidAt_ < REPEAT_FRAMES) return;
        std::fprintf(stderr, "vambrix stream: warning: %s; %s\n",
                     resetsText(now, engine.framesRun()).c_str(),
                     likelyResetCause(settingsName_).c_str());
        said_ = now;
        saidAt_ = engine.framesRun();
        saidOnce_ = true;
    }

private:
    // About a minute of audio at the engine's rate.
    static constexpr uint64_t REPEAT_FRAMES = uint64_t{60} * SAMPLE_RATE;

    std::string settingsName_;
    EngineResets said_;
    uint64_t saidAt_ = 0;
    bool saidOnce_ = false;
};

// A console error's "WHAT: why" as the program's one line.
ToolError consoleError(const std::exception& error) {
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
        options.server.listen = console::parseListenAddress(*command.console);
    } catch (const std::invalid_argument& error) {
        throw consoleError(error);
    }
    if (!console::isLoopback(options.server.listen.host) && !command.consoleToken)
        std::fprintf(stderr,
                     "vambrix stream: the console listens beyond this machine; every request "
                     "needs the token printed below\n");
    options.server.token = command.consoleToken.value_or("");
    options.server.publicOrigins = command.consoleOrigins;
    options.settingsFile = *settings.settingsFile;
    if (settings.preset != nullptr) {
        options.presetName = settings.preset->name;
        options.presetText = settings.preset->text;
    }
    const bool fixed = !command.settingsFile;
    options.server.settingsNote = console::settingsFileNote(
        options.settingsFile, fixed, isFile(options.settingsFile), options.presetName);
    options.deadAirSeconds = command.deadAirSeconds;
    options.ceilingDbtp = command.ceilingDbtp.value_or(0.0);
    options.channels = format.channels;
    options.rate = format.rate;
    try {
        auto started = std::make_unique<console::StreamConsole>(options, consoleHooks());
        std::fprintf(stderr, "vambrix stream: console at %s\n", started->pageAddress().c_str());
        if (started->tokenOnEveryRequest() && !command.consoleToken)
            std::fprintf(stderr, "vambrix stream: console token %s\n", started->token().c_str());
        return started;
    } catch (const std::runtime_error& error) {
        throw consoleError(error);
    }
}

StreamOptions chainOptions(const PcmFormat& format, bool resample) {
    StreamOptions options;
    options.fileRate = format.rate;
    options.resample = resample;
    options.keepLatency = true;  // the live start of a plug-in
    options.drainAtEnd = true;
    options.quality = ResamplerQuality::High;
    return options;
}

// The stream once its input is open and its settings are checked: nothing
// has been written before this.
class LiveChain {
public:
    LiveChain(const StreamCommand& command, PcmInput& input, int outFd)
        : input_(input),
          channels_(input.format().channels),
          settings_(streamSettings(command)),
          engine_(settings_),
          resetLog_(settingsName(settings_)),
          settingsWatch_(settings_),
          chain_(engine_, chainOptions(input.format(), command.resample)),
          ceiling_(channels_, input.format().rate, std::nullopt, command.ceilingDbtp),
          output_(outFd, input.format(), !command.raw, command.dither),
          fileFrames_(STREAM_BLOCK_FRAMES * static_cast<size_t>(channels_)),
          stereo_(STREAM_BLOCK_FRAMES * STEREO),
          deadAir_(command.deadAirSeconds, input.format().rate),
          console_(startConsole(command, settings_, input.format())) {}

    // False once a stop signal has come. A stream that brought no audio
    // leaves only the header: it has no look-ahead to flush (playout
    // programs start a process at every track change, some of them only
    // to close it again).
    bool run() {
        bool heardAudio = false;
        for (;;) {
            const size_t frames = input_.read(fileFrames_.data(), STREAM_BLOCK_FRAMES);
            if (frames == 0) break;
            heardAudio = true;
            watchInput(frames);
            channelsToStereo(fileFrames_.data(), frames, channels_, stereo_.data());
            processed_.clear();
            chain_.push(stereo_.data(), frames, processed_);
            if (!writeProcessed(false)) return false;
        }
        if (stopSignal() != 0) return false;
        processed_.clear();
        if (heardAudio) chain_.finish(processed_);
        if (!writeProcessed(heardAudio)) return false;
        if (const size_t partial = input_.bytesOfLastPartialFrame())
            std::fprintf(stderr,
                         "vambrix stream: %s ended inside a frame: its last %zu bytes (of a "
                         "%zu-byte frame) were dropped\n",
                         INPUT_NAME, partial, bytesPerFrame(input_.format()));
        return true;
    }

private:
    // The engine's frames in the stream's channels, through the ceiling
    // (which passes them untouched when there is none), out.
    bool writeProcessed(bool last) {
        resetLog_.check(engine_, last);
        settingsWatch_.check(engine_);
        channelFrames_.clear();
        stereoToChannels(processed_.data(), processed_.size() / STEREO, channels_, channelFrames_);
        outFrames_.clear();
        ceiling_.push(channelFrames_.data(), channelFrames_.size() / static_cast<size_t>(channels_),
                      outFrames_);
        if (last) ceiling_.finish(outFrames_);
        const size_t frames = outFrames_.size() / static_cast<size_t>(channels_);
        if (console_) publish(frames);
        return output_.write(outFrames_.data(), frames);
    }

    // Dead air said on standard error, as a settings failure is; the
    // console reads the count of silent frames from the block's meters.
    void watchInput(size_t frames) {
        const uint64_t silentBefore = deadAir_.silentFrames();
        const DeadAirWatch::Change change = deadAir_.add(fileFrames_.data(), frames, channels_);
        if (change != DeadAirWatch::Change::None)
            std::fprintf(stderr, "vambrix stream: %s\n", deadAir_.logLine(change, silentBefore).c_str());
        if (console_) console_->meters().postInput(fileFrames_.data(), frames);
    }

    // The block's meters for the console: copies into its rings and its
    // board, which never wait.
    void publish(size_t outputFrames) {
        console::LiveMeters& meters = console_->meters();
        meters.postOutput(outFrames_.data(), outputFrames);
        const EngineView view = engineView(engine_.state());
        console::BlockMeters block;
        block.inputFrames = deadAir_.framesSeen();
        block.silentFrames = deadAir_.silentFrames();
        block.refreshes = engine_.refreshes();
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

    PcmInput& input_;
    int channels_;
    EngineSettings settings_;
    EngineHost engine_;
    ResetLog resetLog_;
    SettingsWatch settingsWatch_;
    EngineStream chain_;
    OutputStages ceiling_;
    PcmOutput output_;
    std::vector<float> fileFrames_, stereo_, processed_, channelFrames_, outFrames_;
    DeadAirWatch deadAir_;
    // Last: it stops first, before the engine it reads goes.
    std::unique_ptr<console::StreamConsole> console_;
};

const char* signalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "SIGTERM";
    }
}

int reportStop() {
    std::fprintf(stderr, "vambrix stream: stopped by %s\n", signalName(stopSignal()));
    return EXIT_DONE;
}

}  // namespace

std::string streamDelayText() {
    const int ceilingFrames = TruePeakCeiling(STEREO, SAMPLE_RATE, STREAM_CEILING_DBTP).latency();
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
    LiveChain chain(command, input, outFd);
    return chain.run() ? EXIT_DONE : reportStop();
}

int runStream(const StreamCommand& command) {
    catchStopSignals();
    try {
        return streamAudio(command, STDIN_FILENO, STDOUT_FILENO);
    } catch (const OutputClosed&) {
        std::fprintf(stderr, "vambrix stream: standard output was closed; stopping\n");
        return EXIT_FILE_ERROR;
    } catch (const ToolError&) {
        if (stopSignal() == 0) throw;
        return reportStop();
    }
}

}  // namespace vambrix::tools
