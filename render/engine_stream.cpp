/*
 * Carries stereo audio through an optional resampler to the engine's rate, through the engine in
 * blocks, and through an optional resampler to the output's rate. Both push and finish end in
 * runEngine, which is the one place the engine is run. Two counters hold what is still to be
 * dropped, one at the engine's rate and one at the output's, and they run down over as many calls
 * as it takes. finish is meant to come last, after every push.
 */
#include "render/engine_stream.h"

#include <algorithm>

namespace vambrix::tools {
namespace {

constexpr size_t ENGINE_BLOCK_FRAMES = 4096;

// The callback holds a reference to `out`, so it must not be kept beyond the vector's life.
Resampler::Take appendTo(std::vector<float>& out) {
    return [&out](const float* frames, size_t count) {
        out.insert(out.end(), frames, frames + count * STEREO);
    };
}

}  // namespace

EngineStream::EngineStream(EngineHost& engine, const StreamOptions& options)
    : engine_(engine),
      keepLatency_(options.keepLatency),
      drainAtEnd_(options.drainAtEnd),
      framesToDrop_(options.keepLatency ? 0 : ENGINE_LATENCY_FRAMES),
      left_(ENGINE_BLOCK_FRAMES),
      right_(ENGINE_BLOCK_FRAMES) {
    if (resamples(options))
        toEngineRate_.emplace(options.fileRate, SAMPLE_RATE, STEREO, options.quality);
    if (convertsBack(options))
        toOutputRate_.emplace(engineRate(options), outputRate(options), STEREO, options.quality);
}

// `out` is added to and not cleared, so the caller clears it between blocks if it wants only the
// new frames.
void EngineStream::push(const float* stereo, size_t frames, std::vector<float>& out) {
    if (!toEngineRate_) {
        runEngine(stereo, frames, out);
        return;
    }
    toEngineRate_->process(stereo, frames, [this, &out](const float* engineFrames, size_t count) {
        runEngine(engineFrames, count, out);
    });
}

void EngineStream::finish(std::vector<float>& out) {
    // The order matters: the input resampler's last frames must enter the engine before the
    // silence that pushes them out, and the output resampler can be emptied only after both.
    if (toEngineRate_)
        toEngineRate_->flush([this, &out](const float* engineFrames, size_t count) {
            runEngine(engineFrames, count, out);
        });
    if (!keepLatency_ || drainAtEnd_) {
        const std::vector<float> silence(static_cast<size_t>(ENGINE_LATENCY_FRAMES) * STEREO);
        runEngine(silence.data(), ENGINE_LATENCY_FRAMES, out);
    }
    if (!toOutputRate_) return;
    const size_t before = out.size();
    toOutputRate_->flush(appendTo(out));
    dropOutputFrames(out, before);
}

void EngineStream::runEngine(const float* stereo, size_t frames, std::vector<float>& out) {
    engineOutput_.resize(frames * STEREO);
    // Traced, the blocks end where the engine is to be looked at: its
    // output is the same whatever the blocks.
    size_t dropping = framesToDrop_;
    // `dropping` follows the drop count inside the loop for the trace's sake; framesToDrop_ itself
    // is lowered afterwards in dropLatency.
    for (size_t done = 0; done < frames;) {
        size_t block = std::min(ENGINE_BLOCK_FRAMES, frames - done);
        // With 1000 frames to drop and 441 to the next look, the block is 1441 frames: 1000 go
        // uncounted and the trace advances by exactly 441. The next look is at least 1 frame away,
        // so the loop always moves on.
        if (trace_ != nullptr)
            block = std::min(block, dropping + static_cast<size_t>(trace_->framesToNextLook()));
        const float* in = stereo + done * STEREO;
        for (size_t i = 0; i < block; ++i) {
            left_[i] = in[i * STEREO];
            right_[i] = in[i * STEREO + 1];
        }
        // The same buffers serve as input and output, which the engine host allows.
        engine_.process(left_.data(), right_.data(), left_.data(), right_.data(),
                        static_cast<int32_t>(block));
        float* processed = engineOutput_.data() + done * STEREO;
        for (size_t i = 0; i < block; ++i) {
            processed[i * STEREO] = left_[i];
            processed[i * STEREO + 1] = right_[i];
        }
        const size_t dropped = std::min(dropping, block);
        dropping -= dropped;
        if (trace_ != nullptr && block > dropped)
            trace_->advance(static_cast<int64_t>(block - dropped), engine_.state());
        done += block;
    }
    dropLatency();
    if (!toOutputRate_) {
        out.insert(out.end(), engineOutput_.begin(), engineOutput_.end());
        return;
    }
    // Marks where this call's frames begin, so that frames already in `out` are never dropped.
    const size_t before = out.size();
    toOutputRate_->process(engineOutput_.data(), engineOutput_.size() / STEREO, appendTo(out));
    dropOutputFrames(out, before);
}

// Frames to discard, at the output's rate.
void EngineStream::dropOutputFrames(std::vector<float>& out, size_t from) {
    // `from` counts samples, not frames. If fewer frames are there than must go, all of them go
    // and the rest of the count waits for the next call.
    const size_t dropped = std::min(outputFramesToDrop_, (out.size() - from) / STEREO);
    const auto first = out.begin() + static_cast<std::ptrdiff_t>(from);
    out.erase(first, first + static_cast<std::ptrdiff_t>(dropped * STEREO));
    outputFramesToDrop_ -= dropped;
}

// The first frames out of the engine are its delay (silence after load)
// and whatever was to be discarded.
void EngineStream::dropLatency() {
    const size_t dropped = std::min(framesToDrop_, engineOutput_.size() / STEREO);
    engineOutput_.erase(engineOutput_.begin(),
                        engineOutput_.begin() + static_cast<std::ptrdiff_t>(dropped * STEREO));
    framesToDrop_ -= dropped;
}

void EngineStream::discard(size_t engineFrames, size_t outputFrames) {
    // Added to the count and not set, so the engine's delay, if still to be dropped, stays
    // included.
    framesToDrop_ += engineFrames;
    outputFramesToDrop_ += outputFrames;
}

}  // namespace vambrix::tools
