#include "engine/lookahead_lines.h"

#include "engine/dsp_primitives.h"

namespace vambrix {
VAMBRIX_ISA_BEGIN
namespace {

// Since the lines were last clear, the writes went to the slot at load
// (the last one) and then to slots 0, 1, 2 and so on.
void clearWrittenSlots(LookaheadLines& s) {
    const int32_t written = s.slotsWrittenSinceClear;
    if (written == 0) return;
    const int32_t firstSlot = LOOKAHEAD_WRITE_POS_AT_LOAD;
    for (double* line : s.lookaheadLine) {
        line[firstSlot] = 0.0;
        for (int32_t slot = 0; slot < written - 1 && slot < firstSlot; ++slot) line[slot] = 0.0;
    }
}

}  // namespace

void writeLookahead(LookaheadLines& s, const double* band) {
    for (int32_t ch = 0; ch < BAND_CHANNELS; ++ch) {
        s.lookaheadLine[ch][s.lookaheadWritePos] = band[ch];
    }
    if (s.slotsWrittenSinceClear < LOOKAHEAD_LENGTH) ++s.slotsWrittenSinceClear;
}

void advanceLookahead(LookaheadLines& s, const EngineParams& p) {
    s.lookaheadWritePos = advanceRingPos(s.lookaheadWritePos, LOOKAHEAD_LENGTH);
    s.lookaheadReadPos = advanceRingPos(s.lookaheadReadPos, LOOKAHEAD_LENGTH);
    s.lookaheadTap[0] = ringPosAhead(s.lookaheadReadPos, p.detectorlookahead3, LOOKAHEAD_LENGTH);
    s.lookaheadTap[1] = ringPosAhead(s.lookaheadReadPos, p.detectorlookahead4, LOOKAHEAD_LENGTH);
    s.lookaheadTap[2] = ringPosAhead(s.lookaheadReadPos, p.detectorlookahead5, LOOKAHEAD_LENGTH);
}

void resetLookaheadToLoad(LookaheadLines& s) {
    clearWrittenSlots(s);
    s.lookaheadWritePos = LOOKAHEAD_WRITE_POS_AT_LOAD;
    s.lookaheadReadPos = 0;
    for (int32_t& tap : s.lookaheadTap) tap = 0;
    s.slotsWrittenSinceClear = 0;
}

VAMBRIX_ISA_END

}  // namespace vambrix
