// The engine between the file's rate and its own: stereo frames at the
// file's rate go in, are resampled to 44100 Hz, processed, have the
// engine's delay taken off, and come back at the file's rate (or at the
// output's, for an encoder that takes only some rates).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/engine.h"
#include "render/engine_host.h"
#include "audio_io/file_info.h"
#include "audio_io/resampler.h"
#include "render/engine_trace.h"

namespace vambrix::tools {

struct StreamOptions {
    int fileRate = SAMPLE_RATE;
    bool resample = true;      // false: the engine runs at the file's rate
    bool keepLatency = false;  // true: the raw stream, delay and all
    int outputRate = 0;        // 0: the file's rate
    // With keepLatency: finish() still pushes the engine's delay worth of
    // silence, so that the output is the whole input after the delay, as a
    // live stream ends.
    bool drainAtEnd = false;
    ResamplerQuality quality = ResamplerQuality::VeryHigh;
};

// True when the engine runs at 44100 Hz on a file at another rate.
inline bool resamples(const StreamOptions& options) {
    return options.resample && options.fileRate != SAMPLE_RATE;
}

inline int engineRate(const StreamOptions& options) {
    return options.resample ? SAMPLE_RATE : options.fileRate;
}

inline int outputRate(const StreamOptions& options) {
    return options.outputRate != 0 ? options.outputRate : options.fileRate;
}

// True when the engine's output is converted to another rate on its way out.
inline bool convertsBack(const StreamOptions& options) {
    return engineRate(options) != outputRate(options);
}

class EngineStream {
public:
    EngineStream(EngineHost& engine, const StreamOptions& options);

    // Interleaved stereo frames in; what is ready comes out appended to `out`.
    void push(const float* stereo, size_t frames, std::vector<float>& out);

    // The next `engineFrames` out of the engine (after its delay) and then
    // the first `outputFrames` of what comes back at the output's rate are
    // dropped: frames pushed before the start of the stream, such as a
    // pre-roll, go through the resampler and the engine like any other and
    // leave nothing behind in the output.
    void discard(size_t engineFrames, size_t outputFrames);

    // From now on the engine's gains are traced as its output leaves it
    // (nullptr: no more); the trace must outlive the stream or be taken off.
    void trace(EngineTrace* trace) { trace_ = trace; }

    // The end of the input: empties the resamplers and, unless the delay is
    // kept (and not drained), pushes the engine's delay worth of silence so
    // that the last input frames come out.
    void finish(std::vector<float>& out);

private:
    // Frames at the engine's rate through the engine and on to `out`.
    void runEngine(const float* stereo, size_t frames, std::vector<float>& out);
    void dropLatency();
    void dropOutputFrames(std::vector<float>& out, size_t from);

    EngineHost& engine_;
    bool keepLatency_;
    bool drainAtEnd_;
    std::optional<Resampler> toEngineRate_;
    std::optional<Resampler> toOutputRate_;
    size_t framesToDrop_;  // at the engine's rate
    size_t outputFramesToDrop_ = 0;
    EngineTrace* trace_ = nullptr;
    std::vector<float> engineOutput_;
    std::vector<float> left_, right_;
};

}  // namespace vambrix::tools
