// Band compressors: one RMS compressor per band, with coupling between the
// bands, a two-stage level hold (bands 1 and 2), hold, release and gate,
// giving the five gains compGain1 .. compGain5.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/dsp_primitives.h"
#include "engine/engine_params.h"
#include "engine/lookahead_lines.h"

namespace vambrix {

inline constexpr int32_t LEVEL_HOLD_WINDOW = 2205;
inline constexpr double COMP_HOLD_COEF = 1.0;     // memory unchanged
inline constexpr double COMP_ATTACK_COEF = 0.0;   // bands 3 to 5 take the level at once

// exp(-120/44100): a time constant of 1/120 s for the attack and the gain
// smoothing of bands 1 and 2. Fixed when the library loads.
extern const double COMP_SMOOTH_COEF;

// Every per-band value of the compressors in lanes (BandLanes): bands 1
// and 2 side by side, bands 3 to 5 side by side, each lane taking the same
// steps the band takes on its own. Frame counts are whole numbers held as
// doubles.
struct BandCompressors {
    double band1Power = 1.0;
    // Bands 2 to 5 in the lanes, [0] left and [1] right.
    Quad detectorPower[2] = {Quad(1.0, 1.0, 1.0, 1.0), Quad(1.0, 1.0, 1.0, 1.0)};
    BandLanes holdCount;   // frames since the last attack, up to the largest int32
    BandLanes compLevel = {Pair{1.0, 1.0}, Quad(1.0, 1.0, 1.0, 1.0)};
    TwoStageHoldLanes<Pair> levelHold;   // bands 1 and 2
    Pair compLevelSmooth = {1.0, 1.0};   // bands 1 and 2
    Quad gainAverage = {1.0, 1.0, 1.0, 1.0};  // bands 3, 4 and 5
    // compGain1 .. compGain5 ([0] .. [4]) laid out as BandLanes are, so
    // that [5] repeats band 5 and a band's gains load as whole lanes.
    alignas(16) double compGain[BANDS + 1] = {};
};

// What a frame works out on its way to the gains and keeps nowhere else,
// in lanes: each band's level, its coupled level and the coefficient its
// memory moved with.
struct CompressorFrame {
    BandLanes bandLevel;
    BandLanes coupledLevel;
    BandLanes releaseCoef;
};

VAMBRIX_ISA_BEGIN

// A frame's five gains in the lanes of compGain, as the compressors leave
// them in registers for the stage after them: bands 1 and 2, then bands 3,
// 4, 5 and 5 again.
struct CompressorGains {
    Pair low;
    QuadWork high;
};

// The gains compGain[0] .. compGain[4] hold, in those lanes.
CompressorGains compressorGains(const BandCompressors& s);

// `band` holds this frame's nine band samples (bands 1 and 2 detect them);
// bands 3 to 5 detect their lines at their taps. gateLevel is the output
// stage's level of the previous frame. Gives the gains it keeps in compGain.
CompressorGains runBandCompressors(BandCompressors& s, const double* band,
                                   const LookaheadLines& lines, const EngineParams& p,
                                   double gateLevel);

// The same frame, also leaving its working values in `seen`.
CompressorGains runBandCompressors(BandCompressors& s, const double* band,
                                   const LookaheadLines& lines, const EngineParams& p,
                                   double gateLevel, CompressorFrame& seen);

VAMBRIX_ISA_END

}  // namespace vambrix
