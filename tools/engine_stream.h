// The engine between the file's rate and its own: stereo frames at the
// file's rate go in, are resampled to 44100 Hz, processed, have the
// engine's delay taken off, and come back at the file's rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/process_block.h"
#include "tools/engine_host.h"
#include "tools/resampler.h"
#include "tools/sound_file.h"

namespace vambrix::tools {

struct StreamOptions {
    int fileRate = SAMPLE_RATE;
    bool resample = true;      // false: the engine runs at the file's rate
    bool keepLatency = false;  // true: the raw stream, delay and all
};

class EngineStream {
public:
    EngineStream(EngineHost& engine, const StreamOptions& options);

    // Interleaved stereo frames in; what is ready comes out appended to `out`.
    void push(const float* stereo, size_t frames, std::vector<float>& out);

    // Frames before the start of the stream: planPreroll says how many
    // (a length from prerollLength()), then preroll() takes them in blocks.
    // They go through the resampler and the engine like any other, and
    // nothing of them comes out; the resampler and the engine then run on
    // into the stream without a break.
    void planPreroll(size_t frames);
    void preroll(const float* stereo, size_t frames);

    // The largest pre-roll of at most `frames` file frames that is a whole
    // number of engine frames.
    int64_t prerollLength(int64_t frames) const;
    int fileRate() const { return fileRate_; }

    // The end of the input: empties the resamplers and, unless the delay is
    // kept, pushes the engine's delay worth of silence so that the last
    // input frames come out.
    void finish(std::vector<float>& out);

private:
    // Frames at the engine's rate through the engine and on to `out`.
    void runEngine(const float* stereo, size_t frames, std::vector<float>& out);
    void dropLatency();
    void dropFileFrames(std::vector<float>& out, size_t from);
    size_t engineFramesOf(size_t frames) const;
    size_t resamplerWarmUpFrames(size_t engineFrames) const;

    EngineHost& engine_;
    bool keepLatency_;
    int fileRate_;
    std::optional<Resampler> toEngineRate_;
    std::optional<Resampler> toFileRate_;
    size_t framesToDrop_;  // at the engine's rate
    size_t fileFramesToDrop_ = 0;
    std::vector<float> engineInput_;
    std::vector<float> engineOutput_;
    std::vector<float> left_, right_;
};

}  // namespace vambrix::tools
