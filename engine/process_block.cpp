#include "engine/process_block.h"

#include <cmath>

#include "engine/frame.h"

namespace vambrix {
namespace {

// 1/32767 in extended precision: full scale 32767 enters as 1.0, -32768
// slightly below -1.
constexpr long double INT16_TO_UNIT = 1.0L / 32767;
constexpr double UNIT_TO_INT16 = 32767;
constexpr double INT16_HIGHEST = 32767;
constexpr double INT16_LOWEST = -32768;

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
struct Int16InterleavedIO {
    int16_t* frame;

    StereoValue read() const { return {sampleFromInt16(frame[0]), sampleFromInt16(frame[1])}; }
    void write(const StereoValue& v) {
        frame[0] = int16FromValue(v.left);
        frame[1] = int16FromValue(v.right);
        frame += 2;
    }
};

}  // namespace

double sampleFromInt16(int16_t s) { return static_cast<double>(s * INT16_TO_UNIT); }

// Truncated toward zero in range; products at or beyond full scale hold at
// the nearest 16-bit value instead of wrapping, and a product that is not
// a number stores 0.
int16_t int16FromValue(double v) {
    const double product = v * UNIT_TO_INT16;
    if (!std::isfinite(product)) return 0;
    if (product >= INT16_HIGHEST) return static_cast<int16_t>(INT16_HIGHEST);
    if (product <= INT16_LOWEST) return static_cast<int16_t>(INT16_LOWEST);
    return static_cast<int16_t>(product);
}

void processBlock(EngineState& state, const float* inL, const float* inR, float* outL,
                  float* outR, int32_t frames, int32_t accumulate) {
    FloatBlockIO io{inL, inR, outL, outR, accumulate == 1};
    runFrames(state, io, frames);
}

void processBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                  int32_t accumulate) {
    processBlock(gEngineState, inL, inR, outL, outR, frames, accumulate);
}

void processSamples16(EngineState& state, int16_t* samples, int32_t frames) {
    Int16InterleavedIO io{samples};
    runFrames(state, io, frames);
}

void processSamples16(int16_t* samples, int32_t frames) {
    processSamples16(gEngineState, samples, frames);
}

}  // namespace vambrix
