// The engine's entries for audio: 32-bit float blocks (replacing or
// adding) and interleaved 16-bit stereo processed in place. Both run the
// same frame loop, with the host's settings refresh.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/frame.h"

namespace vambrix {

// The accumulate argument of processBlock.
inline constexpr int32_t ADD_TO_OUTPUT = 1;
inline constexpr int32_t REPLACE_OUTPUT = 0;

namespace block_io {

// 1/32767 in extended precision: full scale 32767 enters as 1.0, -32768
// slightly below -1.
inline constexpr long double INT16_TO_UNIT = 1.0L / 32767;
inline constexpr double UNIT_TO_INT16 = 32767;
inline constexpr double INT16_HIGHEST = 32767;
inline constexpr double INT16_LOWEST = -32768;

}  // namespace block_io

// The two ends of the 16-bit path.
inline double sampleFromInt16(int16_t s) {
    return static_cast<double>(s * block_io::INT16_TO_UNIT);
}

// Truncated toward zero in range; products at or beyond full scale hold at
// the nearest 16-bit value instead of wrapping, and a product that is not
// a number stores 0.
inline int16_t int16FromValue(double v) {
    const double product = v * block_io::UNIT_TO_INT16;
    if (!std::isfinite(product)) return 0;
    if (product >= block_io::INT16_HIGHEST) return static_cast<int16_t>(block_io::INT16_HIGHEST);
    if (product <= block_io::INT16_LOWEST) return static_cast<int16_t>(block_io::INT16_LOWEST);
    return static_cast<int16_t>(product);
}

namespace block_io {

// Float blocks: separate left and right arrays.
struct FloatBlockIO {
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    bool accumulate;

    StereoValue read() {
        const StereoValue in = {*inL, *inR};
        ++inL;
        ++inR;
        return in;
    }
    void write(const StereoValue& v) {
        if (accumulate) {
            *outL = static_cast<float>(static_cast<double>(*outL) + v.left);
            *outR = static_cast<float>(static_cast<double>(*outR) + v.right);
        } else {
            *outL = static_cast<float>(v.left);
            *outR = static_cast<float>(v.right);
        }
        ++outL;
        ++outR;
    }
};

// Interleaved 16-bit frames, read and written in place.
// The frame loop reads ahead of its writes, so each end keeps its own place.
struct Int16InterleavedIO {
    const int16_t* in;
    int16_t* out;

    StereoValue read() {
        const StereoValue v = {sampleFromInt16(in[0]), sampleFromInt16(in[1])};
        in += 2;
        return v;
    }
    void write(const StereoValue& v) {
        out[0] = int16FromValue(v.left);
        out[1] = int16FromValue(v.right);
        out += 2;
    }
};

}  // namespace block_io

// accumulate == ADD_TO_OUTPUT adds each output value to what outL/outR
// hold; any other value overwrites. The output arrays may be the input
// arrays. refresh(state) runs between two frames on the frame loop's
// cadence.
template <class Refresh>
void processBlock(EngineState& state, const float* inL, const float* inR, float* outL,
                  float* outR, int32_t frames, int32_t accumulate, Refresh&& refresh) {
    block_io::FloatBlockIO io{inL, inR, outL, outR, accumulate == ADD_TO_OUTPUT};
    runFrames(state, io, frames, refresh);
}

// Interleaved left/right 16-bit frames, processed in place.
template <class Refresh>
void processSamples16(EngineState& state, int16_t* samples, int32_t frames, Refresh&& refresh) {
    block_io::Int16InterleavedIO io{samples, samples};
    runFrames(state, io, frames, refresh);
}

}  // namespace vambrix
