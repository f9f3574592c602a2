// Float samples to the integers of 16- and 24-bit files: rounded, held at
// full scale instead of wrapping, and for 16 bits with TPDF dither.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vambrix::tools {

class SampleQuantizer {
public:
    explicit SampleQuantizer(bool dither) : dither_(dither) {}

    // Full scale is 32768 steps, the scale libsndfile reads 16-bit files
    // with, so a file read and written unchanged keeps its samples. Both
    // return how many samples were held at full scale.
    size_t toInt16(const float* in, size_t count, int16_t* out);

    // 24-bit samples in the upper bits of an int32, as libsndfile takes them.
    size_t toInt24(const float* in, size_t count, int32_t* out);

private:
    // Triangular noise from -1 to 1 step: the difference of two uniform values.
    double triangularNoise();

    bool dither_;
    uint32_t noiseState_ = 0x9E3779B9u;
};

}  // namespace vambrix::tools
