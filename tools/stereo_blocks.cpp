/*
 * Converts a file's interleaved channels to interleaved stereo block by block, and stereo back to
 * one or two channels.
 */
#include "tools/stereo_blocks.h"

#include <algorithm>

namespace vambrix::tools {

StereoBlockReader::StereoBlockReader(SoundReader& reader)
    : reader_(reader),
      channels_(reader.format().channels),
      file_(static_cast<size_t>(FILE_BLOCK_FRAMES * channels_)),
      stereo_(static_cast<size_t>(FILE_BLOCK_FRAMES * STEREO)) {}

int64_t StereoBlockReader::next(int64_t frames) {
    // Both buffers hold FILE_BLOCK_FRAMES frames, so a larger request is cut short.
    const int64_t got = reader_.read(file_.data(), std::min(frames, FILE_BLOCK_FRAMES));
    for (int64_t i = 0; i < got; ++i) {
        stereo_[i * STEREO] = file_[i * channels_];
        // The right side is the file's last channel: mono repeats its one sample, six channels
        // give channels 0 and 5.
        stereo_[i * STEREO + 1] = file_[i * channels_ + channels_ - 1];
    }
    return got;
}

void stereoToChannels(const float* stereo, size_t frames, int channels, std::vector<float>& out) {
    if (channels == STEREO) {
        out.insert(out.end(), stereo, stereo + frames * STEREO);
        return;
    }
    for (size_t i = 0; i < frames; ++i) out.push_back(stereo[i * STEREO]);
}

}  // namespace vambrix::tools
