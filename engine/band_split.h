// Band split: the optional 15 kHz low-pass and the five-band crossover with
// per-band stereo width, giving this frame's nine band samples.
#pragma once

#include <cstdint>

#include "engine/engine_params.h"
#include "engine/lanes.h"
#include "engine/lookahead_lines.h"

namespace vambrix {

inline constexpr double LOWPASS_15K_ON_ABOVE = 0.5;

// Second-order section of the 15 kHz low-pass, direct form I, with left
// and right in the two lanes.
struct Lowpass15kSection {
    Pair x0{}, x1{}, x2{};
    Pair y0{}, y1{}, y2{};
};

// First-order section closing the 15 kHz low-pass.
struct Lowpass15kFirstOrder {
    Pair x0{}, x1{};
    Pair y0{}, y1{};
};

struct Lowpass15k {
    Lowpass15kSection second[3];
    Lowpass15kFirstOrder first;
};

// Crossover section, direct form II; w0 is the latest intermediate value.
// V is a double for band 1, a Quad for bands 2 to 5 of one side.
template <class V>
struct CrossoverSection {
    V w0{}, w1{}, w2{};
};

// Filter memories of the low-pass and the crossover, and this frame's band
// samples.
struct BandSplit {
    Lowpass15k lowpass15k;

    CrossoverSection<double> band1Lowpass;
    // Bands 2 to 5 in the lanes, [0] left and [1] right: each band's
    // high-pass, then the low-pass of bands 2 to 4 (band 5's lane of it
    // runs too, and its result is not used).
    CrossoverSection<Quad> bandHighpass[2], bandLowpass[2];

    // This frame's band samples, band1, band2L, band2R, .. band5R, where the
    // caller asks for them here.
    double band[BAND_CHANNELS] = {};
};

VAMBRIX_ISA_BEGIN

// The low-pass (when on) on splitInL/R in place, then the band split into
// s.band, or into the nine doubles at `band`.
void runBandSplit(BandSplit& s, const EngineParams& p, double& splitInL, double& splitInR);
void runBandSplit(BandSplit& s, const EngineParams& p, double& splitInL, double& splitInR,
                  double* band);

VAMBRIX_ISA_END

}  // namespace vambrix
