// Sample-rate conversion of interleaved float frames with libsoxr at very
// high quality, fed block by block. soxr removes its own filter delay: the
// output starts at the input's first frame.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace vambrix::tools {

class Resampler {
public:
    // Takes the converted frames, a piece at a time.
    using Take = std::function<void(const float* interleaved, size_t frames)>;

    Resampler(double fromRate, double toRate, int channels);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts `frames` frames and hands what is ready to `take`.
    void process(const float* interleaved, size_t frames, const Take& take);

    // Hands over the frames still held once the input has ended.
    void flush(const Take& take);

private:
    struct Converter;
    // One soxr call into the piece buffer; returns the frames it holds.
    size_t convert(const float* in, size_t frames, size_t* used);

    std::unique_ptr<Converter> converter_;
    int channels_;
    std::vector<float> piece_;
};

}  // namespace vambrix::tools
