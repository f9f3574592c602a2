// The nine look-ahead lines: each frame the band split's samples are
// written, the detectors of bands 3 to 5 read their taps ahead of the
// delayed sample, the band limiters take the delayed sample, and at the end
// of the frame the positions move on.
#pragma once

#include <cstdint>

#include "engine/engine_params.h"
#include "engine/lanes.h"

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
// Bands 3, 4 and 5 read their lines at a detector tap each.
inline constexpr int32_t TAPPED_BANDS = 3;

struct LookaheadLines {
    double lookaheadLine[BAND_CHANNELS][LOOKAHEAD_LENGTH] = {};
    int32_t lookaheadWritePos = LOOKAHEAD_WRITE_POS_AT_LOAD;
    int32_t lookaheadReadPos = 0;
    int32_t lookaheadTap[TAPPED_BANDS] = {};  // bands 3, 4 and 5
    // Slots written since every line was last all zero (at most the line
    // length), so that clearing the lines touches only those.
    int32_t slotsWrittenSinceClear = 0;
};

VAMBRIX_ISA_BEGIN

// This frame's nine band samples into the lines.
void writeLookahead(LookaheadLines& s, const double* band);

// What the detector of band 3, 4 or 5 (tapped 0, 1 or 2) hears on one of
// its channels.
inline double tappedSample(const LookaheadLines& s, int32_t channel, int32_t tapped) {
    return s.lookaheadLine[channel][s.lookaheadTap[tapped]];
}

// The sample of a line that the band limiters gain in this frame.
inline double delayedSample(const LookaheadLines& s, int32_t channel) {
    return s.lookaheadLine[channel][s.lookaheadReadPos];
}

// Moves the write, read and detector positions on.
void advanceLookahead(LookaheadLines& s, const EngineParams& p);

// Puts the lines back to their values at load; only the slots written
// since they were last clear are zeroed.
void resetLookaheadToLoad(LookaheadLines& s);

VAMBRIX_ISA_END

}  // namespace vambrix
