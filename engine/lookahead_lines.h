// The nine look-ahead lines: the band split writes the samples of the
// frames ahead, then each frame the detectors of bands 3 to 5 read their
// taps ahead of the delayed sample, the band limiters take the delayed
// sample, and at the end of the frame the positions move on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine_params.h"
#include "engine/lanes.h"

namespace vambrix {

// The nine band channels, in the order of the band split's output: band 1
// is mono, bands 2 to 5 have a left and a right.
enum BandChannel : int32_t {
    BAND1 = 0,
    BAND2L, BAND2R,
    BAND3L, BAND3R,
    BAND4L, BAND4R,
    BAND5L, BAND5R,
    BAND_CHANNELS
};

// The nine band samples of one frame, as the look-ahead lines and the
// limiter rings hold them slot by slot: band 1, then bands 2 to 5 with each
// band's left and right side by side, bands 2 and 3 in stereo[0] and bands
// 4 and 5 in stereo[1] (channel BAND2L + k is lane k of the eight). From
// band1 on, the nine lie in the order of the band channels: &band1 is a
// frame of nine band samples.
struct BandSamples {
    double unused = 0.0;  // stays 0; aligns the lanes
    double band1 = 0.0;
    Quad stereo[2] = {};
};
static_assert(offsetof(BandSamples, stereo) == offsetof(BandSamples, band1) + sizeof(double));

VAMBRIX_ISA_BEGIN

// One channel's sample.
inline double sampleOf(const BandSamples& s, int32_t channel) {
    return channel == BAND1 ? s.band1 : s.stereo[(channel - 1) / 4][(channel - 1) % 4];
}
inline double& sampleOf(BandSamples& s, int32_t channel) {
    return channel == BAND1 ? s.band1 : reinterpret_cast<double*>(s.stereo)[channel - 1];
}

VAMBRIX_ISA_END

// The delayed sample is the one written LOOKAHEAD_LENGTH - 1 frames before
// (50 ms, one frame less).
inline constexpr int32_t LOOKAHEAD_LENGTH = 2205;
// The samples of up to this many frames are written ahead of the frame
// that reads the lines: the lines are longer by as many slots, so that no
// frame written ahead takes a slot a frame before it has yet to read.
inline constexpr int32_t LOOKAHEAD_WRITE_AHEAD = 64;
inline constexpr int32_t LOOKAHEAD_SLOTS = LOOKAHEAD_LENGTH + LOOKAHEAD_WRITE_AHEAD;
// Frame n from load writes slot n (modulo the slots) and reads slot n +
// LOOKAHEAD_WRITE_AHEAD + 1, written LOOKAHEAD_LENGTH - 1 frames before.
inline constexpr int32_t LOOKAHEAD_READ_POS_AT_LOAD = LOOKAHEAD_WRITE_AHEAD + 1;
// A detector tap reads a frame before the one reading it.
static_assert(LOOKAHEAD_MAX <= LOOKAHEAD_LENGTH - 2);
// Bands 3, 4 and 5 read their lines at a detector tap each.
inline constexpr int32_t TAPPED_BANDS = 3;
inline constexpr int32_t LOOKAHEAD_SLOT_BYTES = sizeof(BandSamples);
// Consecutive frames' samples lie this many doubles apart.
inline constexpr int32_t LOOKAHEAD_SLOT_DOUBLES = sizeof(BandSamples) / sizeof(double);

struct LookaheadLines {
    BandSamples line[LOOKAHEAD_SLOTS];
    // Byte offsets into `line`: the slot the limiters read (the delayed
    // samples), then the detector taps of bands 3, 4 and 5. At load all
    // are the read slot at load, whose samples are zero as the taps'.
    Int4 readAndTaps = Int4{} + LOOKAHEAD_READ_POS_AT_LOAD * LOOKAHEAD_SLOT_BYTES;
    // The slot the next frame's samples go to: slot 0 at load.
    int32_t writePos = 0;
    // Slots written since every line was last all zero (at most all of
    // them), so that clearing the lines touches only those.
    int32_t slotsWrittenSinceClear = 0;
};

VAMBRIX_ISA_BEGIN

// The slot at a byte offset (never negative: taken as unsigned, it needs
// no sign extension).
inline const BandSamples& slotAtOffset(const LookaheadLines& s, int32_t offset) {
    return *reinterpret_cast<const BandSamples*>(reinterpret_cast<const char*>(s.line) +
                                                 static_cast<uint32_t>(offset));
}

// Where the next frames' band samples go: the slot of the next one, and the
// slots from there to the end of the lines (the frames after those go to
// slot 0 on). lookaheadWritten moves the write position on by the frames
// written.
inline BandSamples& nextWriteSlot(LookaheadLines& s) { return s.line[s.writePos]; }
inline int32_t slotsToEnd(const LookaheadLines& s) { return LOOKAHEAD_SLOTS - s.writePos; }
void lookaheadWritten(LookaheadLines& s, int32_t frames);

// One frame's nine band samples (band1, band2L, band2R, .. band5R) into
// the lines.
void writeLookahead(LookaheadLines& s, const double* band);

// What the detector of band 3, 4 or 5 (tapped 0, 1 or 2) hears on one of
// its channels.
inline double tappedSample(const LookaheadLines& s, int32_t channel, int32_t tapped) {
    return sampleOf(slotAtOffset(s, s.readAndTaps[1 + tapped]), channel);
}

// The samples of the lines that the band limiters gain in this frame.
inline const BandSamples& delayedSamples(const LookaheadLines& s) {
    return slotAtOffset(s, s.readAndTaps[0]);
}
inline double delayedSample(const LookaheadLines& s, int32_t channel) {
    return sampleOf(delayedSamples(s), channel);
}

// Moves the write, read and detector positions on.
void advanceLookahead(LookaheadLines& s, const EngineParams& p);

// Puts the lines back to their values at load; only the slots written
// since they were last clear are zeroed.
void resetLookaheadToLoad(LookaheadLines& s);

// The slot numbers of the positions, and a sample of a line, for tests.
inline int32_t lookaheadWritePos(const LookaheadLines& s) { return s.writePos; }
inline int32_t lookaheadReadPos(const LookaheadLines& s) {
    return s.readAndTaps[0] / LOOKAHEAD_SLOT_BYTES;
}
inline int32_t lookaheadTapPos(const LookaheadLines& s, int32_t tapped) {
    return s.readAndTaps[1 + tapped] / LOOKAHEAD_SLOT_BYTES;
}
inline double& lineSample(LookaheadLines& s, int32_t channel, int32_t pos) {
    return sampleOf(s.line[pos], channel);
}

VAMBRIX_ISA_END

}  // namespace vambrix
