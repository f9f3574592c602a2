/*
 * Runs a live stream from a PCM input to an output descriptor. Each block is checked for dead air,
 * turned into stereo, pushed through the engine, turned back into the input's channels, held under
 * the true-peak ceiling, shown to the observer and written. After each push two watchers compare
 * the engine with what they last saw and send a note only when there is something new to say. The
 * buffers are members, cleared and filled again for each block.
 */
#include "render/live_stream.h"

#include "after_engine/true_peak_ceiling.h"
#include "audio_io/stereo_blocks.h"
#include "base/stop_signal.h"
#include "settings/usable_settings_file.h"

namespace vambrix::tools {
namespace {

std::string partialFrameLine(const std::string& inputName, size_t partial, size_t frameBytes) {
    return inputName + " ended inside a frame: its last " + std::to_string(partial) +
           " bytes (of a " + std::to_string(frameBytes) + "-byte frame) were dropped";
}

}  // namespace

std::string settingsSourceName(const EngineSettings& settings) {
    std::string found;
    // A preset is named only when the settings file is not usable; without a preset the file is
    // named whatever its state.
    if (settings.preset != nullptr && !usableSettingsFile(*settings.settingsFile, found))
        return "the preset '" + std::string(settings.preset->name) + "'";
    return *settings.settingsFile;
}

// Members are built in the order the class declares them, so path_ and found_ must be declared
// ahead of usable_, whose initializer uses both.
SettingsWatch::SettingsWatch(const EngineSettings& settings)
    : path_(settings.settingsFile.value_or("")),
      usable_(usableSettingsFile(path_, found_)),
      sourceName_(settingsSourceName(settings)) {}

void SettingsWatch::check(const EngineHost& engine, LiveStreamObserver& observer) {
    // The frame loop counts frames up to its next refresh and starts again
    // from 0 at it: a count other than the frames run since the last look
    // says the engine read the file in between.
    const EngineState& state = engine.state();
    const uint64_t frames = engine.framesRun() - framesAtLook_;
    // With a count of 1000 at the last look and 512 frames run since, 1512 means no refresh; a
    // count such as 112 means there was one.
    const bool refreshed = static_cast<uint64_t>(state.refreshCounter) != countAtLook_ + frames;
    framesAtLook_ = engine.framesRun();
    countAtLook_ = static_cast<uint64_t>(state.refreshCounter);
    if (refreshed) lookAtFile(observer);
    const bool off = allSwitchesOff(state.params);
    // Warns only on the change to silent, not at every block; switches turned on and then off
    // again bring a new warning.
    if (off && !switchesOff_) {
        observer.note("warning: every output switch is 0 in the settings it runs on (" +
                      (path_.empty() || !usable_ ? sourceName_ : path_) +
                      "), so the output is silent");
    }
    switchesOff_ = off;
}

void SettingsWatch::lookAtFile(LiveStreamObserver& observer) {
    if (path_.empty()) return;
    std::string found;
    const bool usable = usableSettingsFile(path_, found);
    // The reason is compared too, so a file that stays unusable for a different reason is reported
    // again.
    if (usable == usable_ && found == found_) return;
    if (usable)
        observer.note("the settings file " + path_ + " sets keys now; running on it");
    else
        observer.note("the settings file " + path_ + " is " + found +
                      " now; keeping the settings it ran on");
    usable_ = usable;
    found_ = std::move(found);
}

void ResetLog::check(const EngineHost& engine, bool last, LiveStreamObserver& observer) {
    const EngineResets now = engine.view().resets;
    if (!anyResets(resetsBetween(said_, now))) return;
    // Further resets wait until REPEAT_FRAMES have run since the last note, unless this is the
    // last check. said_ stays as it was meanwhile, so they are not lost.
    if (!last && saidOnce_ && engine.framesRun() - saidAt_ < REPEAT_FRAMES) return;
    // Gives the totals since the start, to match the frame count beside them, and not just what
    // was added since the last note.
    observer.note("warning: " + resetsText(now, engine.framesRun()) + "; " +
                  likelyResetCause(settingsName_));
    said_ = now;
    saidAt_ = engine.framesRun();
    saidOnce_ = true;
}

// outputRate is left at 0, so the stream comes back at the rate it came in.
StreamOptions liveEngineOptions(int rate, bool resample) {
    StreamOptions options;
    options.fileRate = rate;
    options.resample = resample;
    options.keepLatency = true;  // the live start of a plug-in
    options.drainAtEnd = true;
    options.quality = ResamplerQuality::High;
    return options;
}

int ceilingLatencyFrames(double ceilingDbtp) {
    // Builds a ceiling only to ask for its delay, in frames at the engine's own rate.
    return TruePeakCeiling(STEREO, SAMPLE_RATE, ceilingDbtp).latency();
}

// chain_ keeps a reference to engine_, so the engine must be declared before it, and channels_
// before the members sized by it.
LiveStream::LiveStream(PcmInput& input, int outFd, const EngineSettings& settings,
                       const LiveStreamOptions& options, LiveStreamObserver& observer)
    : input_(input),
      observer_(observer),
      channels_(input.format().channels),
      engine_(settings),
      resetLog_(settingsSourceName(settings)),
      settingsWatch_(settings),
      chain_(engine_, liveEngineOptions(input.format().rate, options.resample)),
      ceiling_(channels_, input.format().rate, std::nullopt, options.ceilingDbtp),
      output_(outFd, input.format(), options.wavHeader, options.dither),
      fileFrames_(STREAM_BLOCK_FRAMES * static_cast<size_t>(channels_)),
      stereo_(STREAM_BLOCK_FRAMES * STEREO),
      deadAir_(options.deadAirSeconds, input.format().rate) {}

bool LiveStream::run() {
    // Stays false for an input with no frames, so that finish does not turn an empty input into a
    // stretch of silence.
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
    // A read of 0 frames can also follow a stop signal; then the tail is not pushed out and the
    // run counts as not completed.
    if (stopSignal() != 0) return false;
    processed_.clear();
    if (heardAudio) chain_.finish(processed_);
    if (!writeProcessed(heardAudio)) return false;
    if (const size_t partial = input_.bytesOfLastPartialFrame())
        observer_.note(partialFrameLine(input_.shownName(), partial, bytesPerFrame(input_.format())));
    return true;
}

// Called after the engine has run, so both watchers see its state after this block. Returns false
// when the write fails, which ends the run.
bool LiveStream::writeProcessed(bool last) {
    resetLog_.check(engine_, last, observer_);
    settingsWatch_.check(engine_, observer_);
    channelFrames_.clear();
    stereoToChannels(processed_.data(), processed_.size() / STEREO, channels_, channelFrames_);
    outFrames_.clear();
    ceiling_.push(channelFrames_.data(), channelFrames_.size() / static_cast<size_t>(channels_),
                  outFrames_);
    // Lets out the frames the ceiling still holds back, after the last ones have gone in.
    if (last) ceiling_.finish(outFrames_);
    const size_t frames = outFrames_.size() / static_cast<size_t>(channels_);
    // The observer gets the block before the write, and so also gets one whose write then fails.
    observer_.outputBlock(outFrames_.data(), frames, engine_, deadAir_);
    return output_.write(outFrames_.data(), frames);
}

// Dead air goes to the log, as a settings failure does; the observer reads
// the count of silent frames from the dead-air watch with each output block.
void LiveStream::watchInput(size_t frames) {
    // Read before add(), which may change the count; the log line needs the length of the silence
    // as it stood before this block.
    const uint64_t silentBefore = deadAir_.silentFrames();
    const DeadAirWatch::Change change = deadAir_.add(fileFrames_.data(), frames, channels_);
    if (change != DeadAirWatch::Change::None) observer_.note(deadAir_.logLine(change, silentBefore));
    observer_.inputBlock(fileFrames_.data(), frames);
}

}  // namespace vambrix::tools
