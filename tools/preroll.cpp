#include "tools/preroll.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/stereo_blocks.h"

namespace vambrix::tools {
namespace {

constexpr double PI = 3.141592653589793;
constexpr double POINT_MIRROR_SECONDS = 0.01;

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

int64_t prerollLength(const EngineStream& stream, const SoundReader& reader, int64_t frames) {
    // Frame 0 is not repeated, so a file holds one frame less than its length.
    const int64_t available = std::min(frames, reader.format().frames - 1);
    return std::max<int64_t>(0, stream.prerollLength(available));
}

void prerollEngine(EngineStream& stream, SoundReader& reader, int64_t length,
                   ProgressBar& progress) {
    if (length <= 0) return;
    const std::vector<float> frameZero = readStereoAt(reader, 0, 1);
    const auto fadeFrames = static_cast<int64_t>(POINT_MIRROR_SECONDS * stream.fileRate());
    stream.planPreroll(static_cast<size_t>(length));
    // From the far end of the pre-roll back to frame 1, a block at a time.
    for (int64_t end = length + 1; end > 1;) {
        const int64_t first = std::max<int64_t>(1, end - FILE_BLOCK_FRAMES);
        const std::vector<float> mirrored =
            mirroredBlock(readStereoAt(reader, first, end - first), first, frameZero, fadeFrames);
        stream.preroll(mirrored.data(), mirrored.size() / STEREO);
        progress.update(length + 1 - first);
        end = first;
    }
    reader.rewind();
}

}  // namespace vambrix::tools
