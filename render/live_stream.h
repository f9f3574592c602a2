// A live stream: PCM frames from one descriptor through the engine, the
// true-peak ceiling and back out to another, block by block as they come,
// with the engine's look-ahead kept as a plug-in keeps it, so that the
// renderer can sit between two programs of a live chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "after_engine/stage_chain.h"
#include "audio_io/pcm_stream.h"
#include "render/dead_air_watch.h"
#include "render/engine_host.h"
#include "render/engine_resets.h"
#include "render/engine_stream.h"

namespace vambrix::tools {

// Frames the stream reads, processes and writes at a time, at most.
inline constexpr size_t STREAM_BLOCK_FRAMES = 1024;

struct LiveStreamOptions {
    bool resample = true;   // to 44100 Hz and back; false: at the stream's rate
    bool wavHeader = true;  // false: raw samples out, as they came in
    bool dither = true;     // TPDF dither on 16-bit output
    // The true-peak ceiling on what is written, in dBTP; none: the engine's
    // output alone.
    std::optional<double> ceilingDbtp;
    // Silence on the input longer than this, in stream time, is dead air.
    double deadAirSeconds = DEFAULT_DEAD_AIR_SECONDS;
};

// What a live stream tells while it runs, on the stream's own thread,
// between its reads and writes: whatever it does there holds the audio up.
class LiveStreamObserver {
public:
    virtual ~LiveStreamObserver() = default;
    // A line for the stream's log as it happens, without the program's name
    // (a warning starts with "warning: ").
    virtual void note(const std::string& line) = 0;
    // Each block of input as read, interleaved in the stream's channels.
    virtual void inputBlock(const float* /*frames*/, size_t /*count*/) {}
    // Each block of output just before it is written, with the engine and
    // the input's dead-air count as they stand after it.
    virtual void outputBlock(const float* /*frames*/, size_t /*count*/,
                             const EngineHost& /*engine*/, const DeadAirWatch& /*deadAir*/) {}
};

// Where a stream's settings come from, for a line about them: the preset
// it fell back to while the settings file sets no key, else the file.
std::string settingsSourceName(const EngineSettings& settings);

// Says, as it happens, when the settings file the stream re-reads stops or
// starts setting keys (the refresh keeps the last settings while it sets
// none), and warns whenever the settings the engine runs on leave every
// output switch at 0.
class SettingsWatch {
public:
    explicit SettingsWatch(const EngineSettings& settings);

    void check(const EngineHost& engine, LiveStreamObserver& observer);

private:
    void lookAtFile(LiveStreamObserver& observer);

    std::string path_;
    std::string found_;
    bool usable_;
    std::string sourceName_;
    uint64_t framesAtLook_ = 0;
    uint64_t countAtLook_ = 0;
    bool switchesOff_ = false;
};

// Says when the engine could not compute frames, with the counts since the
// start: once when it begins, then at most once in REPEAT_FRAMES of the
// engine's frames while it goes on, and at the end what was left unsaid.
class ResetLog {
public:
    // About a minute of audio at the engine's rate.
    static constexpr uint64_t REPEAT_FRAMES = uint64_t{60} * SAMPLE_RATE;

    explicit ResetLog(std::string settingsName) : settingsName_(std::move(settingsName)) {}

    // `last`: the end of the stream, where nothing is held back.
    void check(const EngineHost& engine, bool last, LiveStreamObserver& observer);

private:
    std::string settingsName_;
    EngineResets said_;
    uint64_t saidAt_ = 0;
    bool saidOnce_ = false;
};

// The engine stream's options for a live stream at `rate`: the delay kept
// as a plug-in keeps it, and flushed at the end of the input.
StreamOptions liveEngineOptions(int rate, bool resample);

// The frames the true-peak ceiling holds in the pipe at the engine's rate.
int ceilingLatencyFrames(double ceilingDbtp);

// The running stream, once its input is open and its settings are
// checked: nothing has been written before it runs. Throws ToolError for
// settings the engine cannot be set from.
class LiveStream {
public:
    LiveStream(PcmInput& input, int outFd, const EngineSettings& settings,
               const LiveStreamOptions& options, LiveStreamObserver& observer);

    // Until the input ends; false once a stop signal has come. A stream
    // that brought no audio leaves only the header: it has no look-ahead to
    // flush (playout programs start a process at every track change, some
    // of them only to close it again). Throws OutputClosed when the reader
    // of the output has gone.
    bool run();

private:
    // The engine's frames in the stream's channels, through the ceiling
    // (which passes them untouched when there is none), out.
    bool writeProcessed(bool last);
    void watchInput(size_t frames);

    PcmInput& input_;
    LiveStreamObserver& observer_;
    int channels_;
    EngineHost engine_;
    ResetLog resetLog_;
    SettingsWatch settingsWatch_;
    EngineStream chain_;
    OutputStages ceiling_;
    PcmOutput output_;
    std::vector<float> fileFrames_, stereo_, processed_, channelFrames_, outFrames_;
    DeadAirWatch deadAir_;
};

}  // namespace vambrix::tools
