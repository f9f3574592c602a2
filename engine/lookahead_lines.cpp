#include "engine/lookahead_lines.h"

#include <cstring>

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
    s.line[firstSlot] = BandSamples{};
    for (int32_t slot = 0; slot < written - 1 && slot < firstSlot; ++slot) {
        s.line[slot] = BandSamples{};
    }
}

struct LineConstants {
    Int4 lastSlot, lineBytes;
};
constexpr LineConstants LINE_CONSTANTS = {
    Int4{} + (LOOKAHEAD_LENGTH - 1) * LOOKAHEAD_SLOT_BYTES,
    Int4{} + LOOKAHEAD_LENGTH * LOOKAHEAD_SLOT_BYTES,
};

}  // namespace

void writeLookahead(LookaheadLines& s, const double* band) {
    BandSamples& slot = *reinterpret_cast<BandSamples*>(reinterpret_cast<char*>(s.line) +
                                                        static_cast<uint32_t>(s.writeAt));
    slot.band1 = band[BAND1];
    // Each band's left and right lie side by side in both.
#if defined(__AVX__)
    for (int32_t k = 0; k < 2; ++k) {
        QuadWork bands;
        std::memcpy(&bands, band + BAND2L + 4 * k, sizeof bands);
        keep(slot.stereo[k], bands);
    }
#else
    std::memcpy(static_cast<void*>(slot.stereo), band + BAND2L, sizeof slot.stereo);
#endif
    if (s.slotsWrittenSinceClear < LOOKAHEAD_LENGTH) ++s.slotsWrittenSinceClear;
}

// The read slot moves on by one and the taps lie their look-ahead ahead of
// it, each wrapped once into the line (a look-ahead is less than the line's
// length); the slot written next is the one read in this frame.
void advanceLookahead(LookaheadLines& s, const EngineParams& p) {
    const LineConstants& k = opaque(LINE_CONSTANTS);
    const int32_t read = s.readAndTaps[0];
    s.writeAt = read;
    const Int4 next = read + p.bands.lookaheadSteps;
    s.readAndTaps = next - ((next > k.lastSlot) & k.lineBytes);
}

void resetLookaheadToLoad(LookaheadLines& s) {
    clearWrittenSlots(s);
    s.writeAt = LOOKAHEAD_WRITE_POS_AT_LOAD * LOOKAHEAD_SLOT_BYTES;
    s.readAndTaps = Int4{};
    s.slotsWrittenSinceClear = 0;
}

VAMBRIX_ISA_END

}  // namespace vambrix
