// Band split: the optional 15 kHz low-pass, the five-band crossover with
// per-band stereo width, and the nine look-ahead lines the compressors and
// band limiters read.
#pragma once

#include <cstdint>

#include "engine/engine_params.h"

namespace vambrix {

// The nine band channels, in the order of the look-ahead lines and of the
// limiter rings: band 1 is mono, bands 2 to 5 have a left and a right.
enum BandChannel : int32_t {
    BAND1 = 0,
    BAND2L, BAND2R,
    BAND3L, BAND3R,
    BAND4L, BAND4R,
    BAND5L, BAND5R,
    BAND_CHANNELS
};

inline constexpr int32_t LOOKAHEAD_LENGTH = 2205;  // 50 ms
inline constexpr int32_t LOOKAHEAD_WRITE_POS_AT_LOAD = LOOKAHEAD_LENGTH - 1;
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
struct BandFilters {
    Lowpass15kChannel lowpass15kL, lowpass15kR;

    CrossoverSection band1Lowpass;
    CrossoverSection band2Highpass[2], band2Lowpass[2];  // [0] left, [1] right
    CrossoverSection band3Highpass[2], band3Lowpass[2];
    CrossoverSection band4Highpass[2], band4Lowpass[2];
    CrossoverSection band5Highpass[2];

    double band[BAND_CHANNELS] = {};  // band1, band2L, band2R, .. band5R
};

// The nine look-ahead lines and their positions.
struct LookaheadLines {
    double lookaheadLine[BAND_CHANNELS][LOOKAHEAD_LENGTH] = {};
    int32_t lookaheadWritePos = LOOKAHEAD_WRITE_POS_AT_LOAD;
    int32_t lookaheadReadPos = 0;
    int32_t lookaheadTap3 = 0, lookaheadTap4 = 0, lookaheadTap5 = 0;
    // Slots written since every line was last all zero (at most the line
    // length), so that clearing the lines touches only those.
    int32_t slotsWrittenSinceClear = 0;
};

struct BandSplit {
    BandFilters filters;
    LookaheadLines lines;
};

// Frame steps 5 and 6: low-pass (when on) on splitInL/R in place, band
// split, and the write of the band samples into the lines.
void runBandSplit(BandSplit& s, const EngineParams& p, double& splitInL, double& splitInR);

// Frame step 9: moves the write, read and detector positions on.
void advanceLookahead(BandSplit& s, const EngineParams& p);

// The sample of a line that the band limiters gain in this frame.
inline double delayedBandSample(const BandSplit& s, int32_t channel) {
    return s.lines.lookaheadLine[channel][s.lines.lookaheadReadPos];
}

// Puts the split back to its values at load; of the lines only the slots
// written since they were last clear are zeroed.
void resetBandSplitToLoad(BandSplit& s);

}  // namespace vambrix
