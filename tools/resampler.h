// Sample-rate conversion of interleaved float frames with libsoxr, fed
// block by block. soxr removes its own filter delay: the output starts at
// the input's first frame, and what its filter still needs to see of the
// input is held back until more comes or the input ends.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace vambrix::tools {

enum class ResamplerQuality {
    VeryHigh,  // files: soxr's 28-bit quality
    // Live streams: soxr's 20-bit quality, whose shorter filter holds back
    // less (about 5 ms of audio each way between 48 and 44.1 kHz).
    High,
};

class Resampler {
public:
    Resampler(double fromRate, double toRate, int channels,
              ResamplerQuality quality = ResamplerQuality::VeryHigh);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts `frames` frames and appends what is ready to `out`.
    void process(const float* interleaved, size_t frames, std::vector<float>& out);

    // Appends the frames still held once the input has ended.
    void flush(std::vector<float>& out);

private:
    struct Converter;
    // One soxr call; returns the frames appended.
    size_t convert(const float* in, size_t frames, size_t* used, std::vector<float>& out);

    std::unique_ptr<Converter> converter_;
    int channels_;
    double ratio_;
};

}  // namespace vambrix::tools
