#include "render/preroll.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "engine/engine_params.h"
#include "audio_io/stereo_blocks.h"

namespace vambrix::tools {
namespace {

constexpr double PI = 3.141592653589793;
constexpr double POINT_MIRROR_SECONDS = 0.01;
// Far longer than the resampler's filter.
constexpr double RESAMPLER_WARM_UP_SECONDS = 0.1;

// Far more than any pre-roll, and a count that cannot overflow.
constexpr double LONGEST_PREROLL_FRAMES = 0x1p52;

// The requested seconds in frames, at most `fileFrames`.
int64_t requestedFrames(double seconds, int rate, int64_t fileFrames) {
    const double frames = std::min(seconds * rate, LONGEST_PREROLL_FRAMES);
    if (!(frames > 0.0)) return 0;
    if (frames >= static_cast<double>(fileFrames)) return fileFrames;
    return std::llround(frames);
}

// Stereo frames [first, first + frames) of the reader.
std::vector<float> readStereoAt(SoundReader& reader, int64_t first, int64_t frames) {
    reader.seek(first);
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
double pointMirrorShare(int64_t distance, int64_t fadeFrames) {
    if (distance >= fadeFrames) return 0.0;
    const double along = static_cast<double>(distance) / static_cast<double>(fadeFrames);
    return 0.5 + 0.5 * std::cos(PI * along);
}

// The file's frames [first, first + count) as the pre-roll plays them: in
// reverse order, so that the pre-roll ends next to frame 0. Plain reversal
// would leave a corner in the waveform at frame 0 (the slope changes
// sign), so next to frame 0 the frames are also turned upside down about
// frame 0's value, which carries the slope on; that point mirror fades out
// within a few milliseconds, before its offset from frame 0's value could
// sway the AGC.
std::vector<float> mirroredBlock(const std::vector<float>& block, int64_t first,
                                 const std::vector<float>& frameZero, int64_t fadeFrames) {
    std::vector<float> mirrored;
    mirrored.reserve(block.size());
    for (auto frame = static_cast<int64_t>(block.size() / STEREO); frame-- > 0;) {
        const double share = pointMirrorShare(first + frame - 1, fadeFrames);
        for (size_t c = 0; c < STEREO; ++c) {
            const double plain = block[static_cast<size_t>(frame) * STEREO + c];
            const double pointMirror = 2.0 * frameZero[c] - plain;
            mirrored.push_back(static_cast<float>(plain + share * (pointMirror - plain)));
        }
    }
    return mirrored;
}

}  // namespace

int64_t readablePrerollFrames(double seconds, SoundReader& reader) {
    const AudioFormat& format = reader.format();
    int64_t limit = requestedFrames(seconds, format.sampleRate, INT64_MAX - 1) + 1;
    if (!reader.seekable()) {
        const auto frameBytes = static_cast<int64_t>(sizeof(float)) * format.channels;
        limit = std::min(limit, STREAM_PREROLL_MAX_BYTES / frameBytes);
        reader.keepStart(limit);
    }
    std::vector<float> block(static_cast<size_t>(FILE_BLOCK_FRAMES * format.channels));
    int64_t counted = 0;
    while (counted < limit) {
        const int64_t got = reader.read(block.data(), std::min(FILE_BLOCK_FRAMES, limit - counted));
        if (got == 0) break;
        counted += got;
    }
    reader.rewind();
    return counted;
}

PrerollLength prerollLength(double seconds, int64_t readableFrames, const StreamOptions& stream) {
    const int rate = stream.fileRate;
    // Frame 0 is not repeated, so a file holds one frame less than its length.
    const int64_t frames =
        std::min(requestedFrames(seconds, rate, readableFrames), readableFrames - 1);
    PrerollLength length;
    // Whole numbers of frames at both rates come in steps of fileStep.
    const int64_t fileStep = resamples(stream) ? rate / std::gcd(rate, SAMPLE_RATE) : 1;
    length.fileFrames = std::max<int64_t>(0, frames / fileStep * fileStep);
    length.engineFrames = static_cast<size_t>(length.fileFrames);
    if (resamples(stream))
        length.engineFrames = length.engineFrames * SAMPLE_RATE / static_cast<size_t>(rate);
    if (!convertsBack(stream)) return length;
    const int fromRate = engineRate(stream), toRate = outputRate(stream);
    const auto engineStep = static_cast<size_t>(fromRate / std::gcd(fromRate, toRate));
    const auto warmUp = static_cast<size_t>(RESAMPLER_WARM_UP_SECONDS * fromRate);
    length.warmUpEngineFrames = std::min(warmUp, length.engineFrames) / engineStep * engineStep;
    length.warmUpOutputFrames =
        length.warmUpEngineFrames * static_cast<size_t>(toRate) / static_cast<size_t>(fromRate);
    return length;
}

void runPreroll(EngineStream& stream, SoundReader& reader, const PrerollLength& length,
                const std::function<void(int64_t)>& advanced) {
    if (length.fileFrames <= 0) return;
    const std::vector<float> frameZero = readStereoAt(reader, 0, 1);
    const auto fadeFrames =
        static_cast<int64_t>(POINT_MIRROR_SECONDS * reader.format().sampleRate);
    stream.discard(length.engineFrames - length.warmUpEngineFrames, length.warmUpOutputFrames);
    std::vector<float> nothing;
    // From the far end of the pre-roll back to frame 1, a block at a time.
    for (int64_t end = length.fileFrames + 1; end > 1;) {
        const int64_t first = std::max<int64_t>(1, end - FILE_BLOCK_FRAMES);
        const std::vector<float> mirrored =
            mirroredBlock(readStereoAt(reader, first, end - first), first, frameZero, fadeFrames);
        stream.push(mirrored.data(), mirrored.size() / STEREO, nothing);
        advanced(length.fileFrames + 1 - first);
        end = first;
    }
    reader.rewind();
}

}  // namespace vambrix::tools
