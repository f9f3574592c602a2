/*
 * Copies samples between a file's channel layout and interleaved stereo. StereoBlockReader reads a
 * block into one buffer and widens it into a second, so both views describe the same frames until
 * the next call to next().
 */
#include "audio_io/stereo_blocks.h"

#include <algorithm>

namespace vambrix::tools {

// The reader is held by reference and must outlive this object.
StereoBlockReader::StereoBlockReader(SoundReader& reader)
    : reader_(reader),
      channels_(reader.format().channels),
      file_(static_cast<size_t>(FILE_BLOCK_FRAMES * channels_)),
      stereo_(static_cast<size_t>(FILE_BLOCK_FRAMES * STEREO)) {}

int64_t StereoBlockReader::next(int64_t frames) {
    // After a short read the buffers still hold older samples beyond `got` frames.
    const int64_t got = reader_.read(file_.data(), std::min(frames, FILE_BLOCK_FRAMES));
    channelsToStereo(file_.data(), static_cast<size_t>(got), channels_, stereo_.data());
    return got;
}

void channelsToStereo(const float* in, size_t frames, int channels, float* stereo) {
    const auto step = static_cast<size_t>(channels);
    for (size_t i = 0; i < frames; ++i) {
        stereo[i * STEREO] = in[i * step];
        // The last channel of the frame: index 0 again for mono, 1 for stereo.
        stereo[i * STEREO + 1] = in[i * step + step - 1];
    }
}

void stereoToChannels(const float* stereo, size_t frames, int channels, std::vector<float>& out) {
    if (channels == STEREO) {
        out.insert(out.end(), stereo, stereo + frames * STEREO);
        return;
    }
    for (size_t i = 0; i < frames; ++i) out.push_back(stereo[i * STEREO]);
}

void stereoToMono(const float* stereo, size_t frames, std::vector<float>& out) {
    for (size_t i = 0; i < frames; ++i)
        out.push_back(0.5f * (stereo[i * STEREO] + stereo[i * STEREO + 1]));
}

}  // namespace vambrix::tools
