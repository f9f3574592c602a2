// Sample-rate conversion of interleaved float frames with libsoxr, fed
// block by block. soxr removes its own filter delay: the output starts at
// the input's first frame, and what its filter still needs to see of the
// input is held back until more comes or the input ends.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace vambrix::tools {

enum class ResamplerQuality {
    VeryHigh,  // files: soxr's 28-bit quality
    // Live streams: soxr's 20-bit quality, linear phase like the other, so
    // that the output stays aligned with the input. Between 48 and 44.1 kHz
    // the two conversions there and back hold about 33 ms of audio before
    // it comes out (the 28-bit filter holds as much and costs more; a
    // minimum-phase one would hold 15 ms but shift the audio).
    High,
};

class Resampler {
public:
    // Takes the converted frames, a piece at a time.
    using Take = std::function<void(const float* interleaved, size_t frames)>;

    Resampler(double fromRate, double toRate, int channels,
              ResamplerQuality quality = ResamplerQuality::VeryHigh);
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
