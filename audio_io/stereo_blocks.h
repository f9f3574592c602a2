// Between a file's channels and the engine's two: a mono file is read as
// two identical channels, and a mono output takes one of the two (with
// identical inputs the engine's channels are identical).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio_io/sound_file.h"

namespace vambrix::tools {

inline constexpr int64_t FILE_BLOCK_FRAMES = 4096;

class StereoBlockReader {
public:
    explicit StereoBlockReader(SoundReader& reader);

    // Reads up to `frames` (at most FILE_BLOCK_FRAMES); returns how many.
    int64_t next(int64_t frames = FILE_BLOCK_FRAMES);

    const float* fileFrames() const { return file_.data(); }  // the file's channels
    const float* stereoFrames() const { return stereo_.data(); }

private:
    SoundReader& reader_;
    int channels_;
    std::vector<float> file_;
    std::vector<float> stereo_;
};

// Frames of `channels` channels (1 or 2) to stereo frames.
void channelsToStereo(const float* in, size_t frames, int channels, float* stereo);

// Stereo frames to `channels` channels (1 or 2), appended to `out`.
void stereoToChannels(const float* stereo, size_t frames, int channels, std::vector<float>& out);

// Stereo frames to one channel, the mean of left and right, appended to
// `out`.
void stereoToMono(const float* stereo, size_t frames, std::vector<float>& out);

}  // namespace vambrix::tools
