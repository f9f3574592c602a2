// Band limiters and band mix: the compressed bands pass short look-ahead
// rings, band 1 a cubic soft clipper, bands 2 to 5 per-channel peak
// limiters; then the nine band channels are mixed back to stereo.
#pragma once

#include <cstdint>

#include "engine/band_compressors.h"
#include "engine/dsp_primitives.h"
#include "engine/engine_params.h"
#include "engine/lanes.h"
#include "engine/lookahead_lines.h"

namespace vambrix {

inline constexpr int32_t LIMITER_RING_LENGTH = 88;
inline constexpr int32_t BAND5_DETECT_OFFSET = 22;  // slots ahead of the read position
inline constexpr int32_t LIMITER_WINDOW = 88;       // bands 2 to 4
inline constexpr int32_t BAND5_LIMITER_WINDOW = 22;
inline constexpr double LIMITER_SMOOTH_COEF = 0.93409062347795;        // exp(-3/44)
inline constexpr double BAND5_LIMITER_SMOOTH_COEF = 0.76130038669687;  // exp(-3/11)
// Band 1 clipper: y = x - (4 / (27 T^2)) x^3 up to |x| = 1.5 T, then +-T.
inline constexpr double CLIP_KNEE = 1.5;
inline constexpr double CLIP_CUBIC_NUMERATOR = 4;
inline constexpr double CLIP_CUBIC_DENOMINATOR = 27;

// The peak limiters of two of bands 2 to 5, each band's left and right side
// by side in the lanes (as in BandSamples): the two-stage hold and the two
// smoothers. A frame's gain is the threshold over the second smoother.
struct PeakLimiters {
    TwoStageHoldLanes<Quad> peak;
    Quad smoothA{}, smoothB{};
};

// The rings hold one frame's band samples in a slot.
inline constexpr int32_t LIMITER_SLOT_BYTES = sizeof(BandSamples);

// Where the frame is in the rings, as byte offsets of slots: the slot it
// writes, the one it reads (the oldest, written 87 frames before) and band
// 5's detector slot 22 ahead of that; all three move on by one slot at the
// start of each frame, so at load they stand one slot short of slots 1, 2
// and 24.
inline constexpr Int4 LIMITER_POSITIONS_AT_LOAD = {
    0, LIMITER_SLOT_BYTES, (1 + BAND5_DETECT_OFFSET) * LIMITER_SLOT_BYTES, 0};

struct BandLimiters {
    BandSamples ring[LIMITER_RING_LENGTH];
    Int4 at = LIMITER_POSITIONS_AT_LOAD;  // write, read, band 5's detector
    PeakLimiters limiter[2];  // [0] bands 2 and 3, [1] bands 4 and 5
};

VAMBRIX_ISA_BEGIN

// The slot numbers of the write, read and band 5 detector positions.
inline int32_t limiterWritePos(const BandLimiters& s) { return s.at[0] / LIMITER_SLOT_BYTES; }
inline int32_t limiterReadPos(const BandLimiters& s) { return s.at[1] / LIMITER_SLOT_BYTES; }
inline int32_t band5DetectPos(const BandLimiters& s) { return s.at[2] / LIMITER_SLOT_BYTES; }

// A band channel's entry in the ring at `pos`.
double ringEntry(const BandLimiters& s, int32_t channel, int32_t pos);

// What the limiter of one channel of bands 2 to 5 holds, and the gain it
// gave in the last frame under the thresholds of `p`.
struct LimiterChannel {
    double holdA, holdB, limiterGain;
};
LimiterChannel limiterChannel(const BandLimiters& s, const EngineParams& p, int32_t channel);

VAMBRIX_ISA_END

VAMBRIX_ISA_BEGIN

// Each band's output switch times its mix level, bands 2 to 5 twice each
// in the lanes of BandSamples. They depend on the parameters alone.
struct BandMixLevels {
    double band1;
    Quad stereo[2];
};
BandMixLevels bandMixLevels(const EngineParams& p);

// The gained, delayed band samples enter the rings; band 1 is clipped and
// bands 2 to 5 limited. The gains are this frame's of the compressors.
// Gives the band mix: the switched, levelled sum of the limited bands, with
// bands 2 and 4 subtracted.
StereoValue runBandLimiters(BandLimiters& s, const LookaheadLines& lines,
                            const CompressorGains& gains, const EngineParams& p,
                            const BandMixLevels& levels);
// The same with the gains compGain holds and the mix levels of `p`.
StereoValue runBandLimiters(BandLimiters& s, const LookaheadLines& lines,
                            const BandCompressors& comp, const EngineParams& p);

VAMBRIX_ISA_END

}  // namespace vambrix
