// Sample-rate conversion of interleaved float frames with libsoxr at very
// high quality, fed block by block. soxr removes its own filter delay: the
// output starts at the input's first frame.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace vambrix::tools {

class Resampler {
public:
    Resampler(double fromRate, double toRate, int channels);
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
