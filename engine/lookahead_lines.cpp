#include "engine/lookahead_lines.h"

#include <cstring>

#include "engine/dsp_primitives.h"

namespace vambrix {
VAMBRIX_ISA_BEGIN
namespace {

// Since the lines were last clear, the writes went to slots 0, 1, 2 and
// so on.
void clearWrittenSlots(LookaheadLines& s) {
    for (int32_t slot = 0; slot < s.slotsWrittenSinceClear; ++slot) s.line[slot] = BandSamples{};
}

struct LineConstants {
    Int4 lastSlot, lineBytes;
};
constexpr LineConstants LINE_CONSTANTS = {
    Int4{} + (LOOKAHEAD_SLOTS - 1) * LOOKAHEAD_SLOT_BYTES,
    Int4{} + LOOKAHEAD_SLOTS * LOOKAHEAD_SLOT_BYTES,
};

}  // namespace

void lookaheadWritten(LookaheadLines& s, int32_t frames) {
    const int32_t next = s.writePos + frames;
    s.writePos = next < LOOKAHEAD_SLOTS ? next : next - LOOKAHEAD_SLOTS;
    const int32_t written = s.slotsWrittenSinceClear + frames;
    s.slotsWrittenSinceClear = written < LOOKAHEAD_SLOTS ? written : LOOKAHEAD_SLOTS;
}

void writeLookahead(LookaheadLines& s, const double* band) {
    std::memcpy(&nextWriteSlot(s).band1, band, BAND_CHANNELS * sizeof(double));
    lookaheadWritten(s, 1);
}

// The read slot moves on by one and the taps lie their look-ahead ahead of
// it, each wrapped once into the lines (a look-ahead is less than their
// length).
void advanceLookahead(LookaheadLines& s, const EngineParams& p) {
    const LineConstants& k = opaque(LINE_CONSTANTS);
    const Int4 read = __builtin_shufflevector(s.readAndTaps, s.readAndTaps, 0, 0, 0, 0);
    const Int4 next = read + p.bands.lookaheadSteps;
    s.readAndTaps = next - ((next > k.lastSlot) & k.lineBytes);
}

void resetLookaheadToLoad(LookaheadLines& s) {
    clearWrittenSlots(s);
    s.writePos = 0;
    s.readAndTaps = Int4{} + LOOKAHEAD_READ_POS_AT_LOAD * LOOKAHEAD_SLOT_BYTES;
    s.slotsWrittenSinceClear = 0;
}

VAMBRIX_ISA_END

}  // namespace vambrix
