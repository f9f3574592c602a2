/*
 * Joins a stream's meters, settings store and web server into one object. The server gets its data
 * through two callbacks, live() and history(), which read the meters on demand, so the meters must
 * exist before the server and stop after it. live() takes one reading and derives the levels,
 * reductions and meter alarms from it, so that they belong to the same moment; only the check for
 * the settings file goes to the disk.
 */
#include "console/stream_console.h"

#include <cmath>
#include <filesystem>

#include "engine/units.h"

namespace vambrix::console {
namespace {

using nlohmann::json;

// How long the ceiling alarm stays up after the last window over it.
constexpr double OVER_CEILING_HOLD_SECONDS = 5.0;

double decibels(double factor) { return decibelsFromGain(factor); }

// A reduction in dB, 0 for none: a gain above 1 (settling after load) is
// none, and one that is not finite yet is unknown.
double reductionDb(double gain) {
    // A gain of 0 has no finite value in decibels, so it joins the unknown ones as NaN, which
    // nlohmann::json writes as null.
    if (!std::isfinite(gain) || gain <= 0.0) return std::nan("");
    // The sign is turned so that a gain below 1 reads as a positive reduction.
    return gain >= 1.0 ? 0.0 : -decibels(gain);
}

json side(const SideReading& reading, int channels, bool truePeak) {
    json peaks = json::array(), rms = json::array();
    for (int c = 0; c < channels; ++c) {
        peaks.push_back(reading.peakDb[c]);
        rms.push_back(reading.rmsDb[c]);
    }
    json out = {{"peak", peaks},
                {"rms", rms},
                {"momentary", reading.momentaryLufs},
                {"shortTerm", reading.shortTermLufs},
                {"integrated", reading.integratedLufs}};
    // The key is left out altogether, not set to null, for a side without a true peak; live() asks
    // for it on the output only.
    if (truePeak) out["truePeak"] = reading.truePeakDb;
    return out;
}

}  // namespace

std::string settingsFileNote(const std::string& path, bool fixedPath, bool fileExists,
                             const std::string& presetName) {
    std::string note = "Applying writes " + path + " (a new file renamed over the old one).";
    if (fixedPath)
        note += " This is the plug-ins' own settings file: it retunes every Vambrix plug-in "
                "this user runs, as well as this stream.";
    // Said only when a preset can be named; with neither file nor preset the note does not mention
    // that the file is missing.
    if (!fileExists && !presetName.empty())
        note += " There is no such file yet: the stream runs on the built-in preset '" +
                presetName + "', and applying creates the file.";
    return note;
}

StreamConsole::StreamConsole(const StreamConsoleOptions& options, ConsoleHooks hooks)
    : options_(options),
      meters_(std::make_unique<LiveMeters>(options.channels, options.rate)),
      store_(std::make_unique<SettingsStore>(options.settingsFile, options.presetText)) {
    // Set before start(), so the meter thread has its ceiling from the outset.
    meters_->setCeiling(options.ceilingDbtp);
    ConsoleConfig config = options.server;
    // The preset's text goes behind any base texts the options already hold; an empty one adds
    // nothing.
    if (!options.presetText.empty()) config.baseTexts.push_back(options.presetText);
    // The callbacks hold `this`, so the server must be stopped before this object goes away.
    ConsoleFeeds feeds{[this] { return live(); }, [this] { return history(); }};
    meters_->start();
    try {
        server_ = std::make_unique<ConsoleServer>(std::move(config), std::move(feeds),
                                                  std::move(hooks), *store_);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the meter thread started above has
        // to be ended here before the error goes on.
        meters_->stop();
        throw;
    }
}

StreamConsole::~StreamConsole() { stop(); }

// The server goes first because its callbacks read the meters. The destructor calls this again
// after an explicit stop, so stopping twice must stay harmless in both parts.
void StreamConsole::stop() {
    if (server_) server_->stop();
    meters_->stop();
}

json StreamConsole::live() const {
    const LiveReading reading = meters_->reading();
    const BlockMeters& block = reading.block;
    json compressors = json::array(), limiters = json::array();
    for (int b = 0; b < BANDS; ++b) {
        compressors.push_back(reductionDb(block.compressorGain[b]));
        limiters.push_back(reductionDb(block.limiterGain[b]));
    }
    const double rate = reading.rate;
    // At a rate of 44100, 441000 silent frames make 10 s, which already raises the dead air alarm
    // at its default limit, as the comparison below includes equality.
    const double silentSeconds = static_cast<double>(block.silentFrames) / rate;
    // The alarm is timed in output frames, not by the clock: at 44100 a window over the ceiling at
    // frame 1000000 holds it until frame 1220500. The count is tested first because lastOverAt has
    // a meaning only once some window was over.
    const bool overCeiling =
        reading.windowsOverCeiling > 0 &&
        static_cast<double>(reading.outputFrames - reading.lastOverAt) / rate <
            OVER_CEILING_HOLD_SECONDS;
    std::error_code error;
    // Looked up on every call, so a file created by applying shows as the source the next time.
    // The error overload does not throw; a failed lookup counts as no file.
    const bool fileExists = std::filesystem::is_regular_file(options_.settingsFile, error);
    const std::string source = fileExists || options_.presetName.empty()
                                   ? options_.settingsFile
                                   : "the built-in preset '" + options_.presetName + "'";
    return {{"running", reading.started},
            {"time", static_cast<double>(block.inputFrames) / rate},
            {"channels", reading.channels},
            {"rate", reading.rate},
            {"input", side(reading.input, reading.channels, false)},
            {"output", side(reading.output, reading.channels, true)},
            {"engine",
             {{"agcDb", decibels(block.agcGain)},
              {"compressorDb", compressors},
              {"limiterDb", limiters},
              {"finalLimiterDb", reductionDb(block.finalLimiterGain)},
              {"droppedFrames", block.droppedFrames},
              {"bandResets", block.bandResets}}},
            {"alarms",
             {{"deadAir", silentSeconds >= options_.deadAirSeconds},
              {"silentSeconds", silentSeconds},
              {"deadAirSeconds", options_.deadAirSeconds},
              {"overCeiling", overCeiling},
              {"windowsOverCeiling", reading.windowsOverCeiling},
              {"ceiling", options_.ceilingDbtp},
              {"engineResets", block.droppedFrames + block.bandResets > 0}}},
            {"settings",
             {{"source", source},
              {"file", options_.settingsFile},
              {"lastRefresh", reading.lastRefreshMs},
              {"refreshes", block.refreshes}}},
            {"samplesDropped", reading.samplesDropped}};
}

json StreamConsole::history() const {
    json values = json::array();
    for (const double lufs : meters_->history()) values.push_back(lufs);
    // The integrated loudness comes from a separate reading taken after the history, so it may be
    // slightly newer than the last value in the list.
    return {{"values", values}, {"integrated", meters_->reading().output.integratedLufs}};
}

}  // namespace vambrix::console
