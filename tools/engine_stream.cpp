#include "tools/engine_stream.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tools/stereo_blocks.h"

namespace vambrix::tools {
namespace {

constexpr size_t ENGINE_BLOCK_FRAMES = 4096;
constexpr double PI = 3.141592653589793;
constexpr double POINT_MIRROR_SECONDS = 0.01;
// Far longer than the resampler's filter.
constexpr double RESAMPLER_WARM_UP_SECONDS = 0.1;

}  // namespace

EngineStream::EngineStream(EngineHost& engine, const StreamOptions& options)
    : engine_(engine),
      keepLatency_(options.keepLatency),
      fileRate_(options.fileRate),
      framesToDrop_(options.keepLatency ? 0 : ENGINE_LATENCY_FRAMES),
      left_(ENGINE_BLOCK_FRAMES),
      right_(ENGINE_BLOCK_FRAMES) {
    if (options.resample && options.fileRate != SAMPLE_RATE) {
        toEngineRate_.emplace(options.fileRate, SAMPLE_RATE, STEREO);
        toFileRate_.emplace(SAMPLE_RATE, options.fileRate, STEREO);
    }
}

void EngineStream::push(const float* stereo, size_t frames, std::vector<float>& out) {
    if (!toEngineRate_) {
        runEngine(stereo, frames, out);
        return;
    }
    engineInput_.clear();
    toEngineRate_->process(stereo, frames, engineInput_);
    runEngine(engineInput_.data(), engineInput_.size() / STEREO, out);
}

void EngineStream::finish(std::vector<float>& out) {
    if (toEngineRate_) {
        engineInput_.clear();
        toEngineRate_->flush(engineInput_);
        runEngine(engineInput_.data(), engineInput_.size() / STEREO, out);
    }
    if (!keepLatency_) {
        const std::vector<float> silence(static_cast<size_t>(ENGINE_LATENCY_FRAMES) * STEREO);
        runEngine(silence.data(), ENGINE_LATENCY_FRAMES, out);
    }
    if (!toFileRate_) return;
    const size_t before = out.size();
    toFileRate_->flush(out);
    dropFileFrames(out, before);
}

void EngineStream::runEngine(const float* stereo, size_t frames, std::vector<float>& out) {
    engineOutput_.resize(frames * STEREO);
    for (size_t done = 0; done < frames;) {
        const size_t block = std::min(ENGINE_BLOCK_FRAMES, frames - done);
        const float* in = stereo + done * STEREO;
        for (size_t i = 0; i < block; ++i) {
            left_[i] = in[i * STEREO];
            right_[i] = in[i * STEREO + 1];
        }
        engine_.process(left_.data(), right_.data(), left_.data(), right_.data(),
                        static_cast<int32_t>(block));
        float* processed = engineOutput_.data() + done * STEREO;
        for (size_t i = 0; i < block; ++i) {
            processed[i * STEREO] = left_[i];
            processed[i * STEREO + 1] = right_[i];
        }
        done += block;
    }
    dropLatency();
    if (!toFileRate_) {
        out.insert(out.end(), engineOutput_.begin(), engineOutput_.end());
        return;
    }
    const size_t before = out.size();
    toFileRate_->process(engineOutput_.data(), engineOutput_.size() / STEREO, out);
    dropFileFrames(out, before);
}

// The resampler's warm-up at the end of a pre-roll, back at the file's rate.
void EngineStream::dropFileFrames(std::vector<float>& out, size_t from) {
    const size_t dropped = std::min(fileFramesToDrop_, (out.size() - from) / STEREO);
    const auto first = out.begin() + static_cast<std::ptrdiff_t>(from);
    out.erase(first, first + static_cast<std::ptrdiff_t>(dropped * STEREO));
    fileFramesToDrop_ -= dropped;
}

// The first frames out of the engine are its delay: silence after load, or
// the end of the pre-roll.
void EngineStream::dropLatency() {
    const size_t dropped = std::min(framesToDrop_, engineOutput_.size() / STEREO);
    engineOutput_.erase(engineOutput_.begin(),
                        engineOutput_.begin() + static_cast<std::ptrdiff_t>(dropped * STEREO));
    framesToDrop_ -= dropped;
}

void EngineStream::preroll(const float* stereo, size_t frames, ProgressBar& progress) {
    const size_t engineFrames = engineFramesOf(frames);
    const size_t warmUp = resamplerWarmUpFrames(engineFrames);
    framesToDrop_ += engineFrames - warmUp;
    fileFramesToDrop_ = warmUp * static_cast<size_t>(fileRate_) / SAMPLE_RATE;
    std::vector<float> nothing;
    for (size_t done = 0; done < frames;) {
        const size_t block = std::min(static_cast<size_t>(FILE_BLOCK_FRAMES), frames - done);
        push(stereo + done * STEREO, block, nothing);
        done += block;
        progress.update(static_cast<int64_t>(done));
    }
}

// Resampled or not, the engine frames that `frames` file frames become;
// exact for the pre-roll lengths prerollLength() gives.
size_t EngineStream::engineFramesOf(size_t frames) const {
    if (!toEngineRate_) return frames;
    return frames * SAMPLE_RATE / static_cast<size_t>(fileRate_);
}

// The engine frames at the end of a pre-roll of `engineFrames` that go
// back through the resampler to the file's rate (and are dropped there),
// so that its filter holds the audio before frame 0: a whole number of
// frames at both rates.
size_t EngineStream::resamplerWarmUpFrames(size_t engineFrames) const {
    if (!toFileRate_) return 0;
    const auto step = static_cast<size_t>(SAMPLE_RATE / std::gcd(fileRate_, SAMPLE_RATE));
    const auto wanted = static_cast<size_t>(RESAMPLER_WARM_UP_SECONDS * SAMPLE_RATE);
    return std::min(wanted, engineFrames) / step * step;
}

int64_t EngineStream::prerollLength(int64_t frames) const {
    if (!toEngineRate_) return frames;
    const int64_t step = fileRate_ / std::gcd(fileRate_, SAMPLE_RATE);
    return frames / step * step;
}

namespace {

std::vector<float> readStereo(SoundReader& reader, int64_t frames) {
    StereoBlockReader blocks(reader);
    std::vector<float> stereo;
    for (int64_t wanted = frames; wanted > 0;) {
        const int64_t got = blocks.next(std::min(wanted, FILE_BLOCK_FRAMES));
        if (got == 0) break;
        stereo.insert(stereo.end(), blocks.stereoFrames(), blocks.stereoFrames() + got * STEREO);
        wanted -= got;
    }
    return stereo;
}

// How much of frame 0's point mirror a pre-roll frame `distance` frames
// before frame 0 takes: all of it next to frame 0, none from `fadeFrames` on.
double pointMirrorShare(size_t distance, size_t fadeFrames) {
    if (distance >= fadeFrames) return 0.0;
    return 0.5 + 0.5 * std::cos(PI * static_cast<double>(distance) / fadeFrames);
}

// Frames 1 to `frames` of the reader in reverse order, so that played
// forwards they end next to frame 0. Plain reversal would leave a corner
// in the waveform at frame 0 (the slope changes sign), so next to frame 0
// the frames are also turned upside down about frame 0's value, which
// carries the slope on; that point mirror fades out within a few
// milliseconds, before its offset from frame 0's value could sway the AGC.
std::vector<float> mirroredStart(SoundReader& reader, int64_t frames, int rate) {
    const std::vector<float> start = readStereo(reader, frames + 1);
    const auto fadeFrames = static_cast<size_t>(POINT_MIRROR_SECONDS * rate);
    std::vector<float> mirrored;
    mirrored.reserve(start.size());
    for (size_t frame = start.size() / STEREO; frame-- > 1;) {
        const double share = pointMirrorShare(frame - 1, fadeFrames);
        for (size_t c = 0; c < STEREO; ++c) {
            const double plain = start[frame * STEREO + c];
            const double pointMirror = 2.0 * start[c] - plain;
            mirrored.push_back(static_cast<float>(plain + share * (pointMirror - plain)));
        }
    }
    return mirrored;
}

}  // namespace

void prerollEngine(EngineStream& stream, SoundReader& reader, int64_t frames,
                   ProgressBar& progress) {
    // Frame 0 is not repeated, so a file holds one frame less than its length.
    const int64_t available = std::min(frames, reader.format().frames - 1);
    const std::vector<float> mirrored =
        mirroredStart(reader, stream.prerollLength(available), stream.fileRate());
    reader.rewind();
    stream.preroll(mirrored.data(), mirrored.size() / STEREO, progress);
}

}  // namespace vambrix::tools
