// Band split: the optional 15 kHz low-pass and the five-band crossover with
// per-band stereo width, giving this frame's nine band samples.
#pragma once

#include <cstdint>

#include "engine/engine_params.h"
#include "engine/lookahead_lines.h"

namespace vambrix {

inline constexpr double LOWPASS_15K_ON_ABOVE = 0.5;

// Second-order section of the 15 kHz low-pass, direct form I.
struct Lowpass15kSection {
    double x0 = 0.0, x1 = 0.0, x2 = 0.0;
    double y0 = 0.0, y1 = 0.0, y2 = 0.0;
};

// First-order section closing the 15 kHz low-pass.
struct Lowpass15kFirstOrder {
    double x0 = 0.0, x1 = 0.0;
    double y0 = 0.0, y1 = 0.0;
};

struct Lowpass15kChannel {
    Lowpass15kSection second[3];
    Lowpass15kFirstOrder first;
};

// Crossover section, direct form II; w0 is the latest intermediate value.
struct CrossoverSection {
    double w0 = 0.0, w1 = 0.0, w2 = 0.0;
};

// Filter memories of the low-pass and the crossover, and this frame's band
// samples.
struct BandSplit {
    Lowpass15kChannel lowpass15kL, lowpass15kR;

    CrossoverSection band1Lowpass;
    CrossoverSection band2Highpass[2], band2Lowpass[2];  // [0] left, [1] right
    CrossoverSection band3Highpass[2], band3Lowpass[2];
    CrossoverSection band4Highpass[2], band4Lowpass[2];
    CrossoverSection band5Highpass[2];

    double band[BAND_CHANNELS] = {};  // band1, band2L, band2R, .. band5R
};

// The low-pass (when on) on splitInL/R in place, then the band split.
void runBandSplit(BandSplit& s, const EngineParams& p, double& splitInL, double& splitInR);

}  // namespace vambrix
