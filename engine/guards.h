// What keeps values the chain's arithmetic cannot carry from staying in it.
// The stages compute plain DSP; these rules sit around them:
//
// - Input: a sample beyond INPUT_BOUND, or not a finite number, enters as 0.
// - Output: a frame whose output would not be a finite 32-bit float gives 0,
//   and the whole chain starts again from its values at load (counted as a
//   dropped frame).
// - Lost memories: a one-pole memory that ran under a coefficient outside
//   [0, 1] goes back to its value at load once every coefficient it can use
//   lies strictly between 0 and 1 again (MemoryWatch); so does a detector
//   level that is not finite under a decaying coefficient.
// - Beyond reach: at a settings change, a band level or band samples beyond
//   LOST_LEVEL send every stage after the input back to its values at load
//   (counted as a band reset; the AGC keeps its gain).
// - Settings held as they are never change the output: the watches run only
//   in the first frame under settings new to them (settingsNew), after a
//   change or a reset, and a frame under settings they have seen can
//   neither make them fire nor change them.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/dsp_primitives.h"
#include "engine/engine_params.h"
#include "engine/lanes.h"

namespace vambrix {

struct EngineState;
struct SignalState;
struct BandCompressors;
struct OutputStage;

// The largest input sample magnitude the chain takes, 120 dB over full
// scale. A single finite sample beyond it (a corrupt value from a decoder)
// would fill the detectors' memories for minutes, or for good once their
// squares overflow, and silence the output all that time.
inline constexpr double INPUT_BOUND = 1e6;

// A level memory above this, 120 dB over full scale, lies beyond anything
// audio within full scale can give under settings within their ranges:
// only settings far out of range (a coupling of 1e300, a threshold or a
// drive of 700 dB) take it there. Left to the chain, such a memory comes
// down at the release's pace, and at the gate release's while the output
// it silences stays quiet: for up to hours after the file is mended.
inline constexpr double LOST_LEVEL = 1e6;

VAMBRIX_ISA_BEGIN

// A coefficient strictly between 0 and 1 moves a finite memory part of the
// way towards a finite input, so it never makes the memory infinite or not
// a number.
inline bool isDecayCoefficient(double c) { return c > 0.0 && c < 1.0; }

// A coefficient above 1 or below 0 drives the memory away from its input.
inline bool leavesUnitRange(double c) { return !(c >= 0.0 && c <= 1.0); }

VAMBRIX_ISA_END

// Keeps a one-pole memory from staying lost for good (state shared by both
// compilations, its member function inlined into each). A settings value can
// take the memory's coefficient out of [0, 1]; the memory then runs away (to
// infinity, or far beyond anything its input could give) while the chain's
// output may stay finite, and the one-pole step alone would take minutes,
// or forever, to bring it back. Once every coefficient the memory can use
// lies strictly between 0 and 1 again, a memory that ran under one outside
// [0, 1] goes back to its value at load. Settings that stay as they are
// never make that happen: the coefficients either stay outside or never
// leave.
class MemoryWatch {
public:
    // With the coefficients of a frame; true when the memory must go back
    // to its value at load. Coefficients it was given in the frame before
    // can neither make it fire nor change it, so the frame loop skips it in
    // frames whose settings are those of the frame before.
    VAMBRIX_LANE_INLINE bool recovers(bool leftUnitRange, bool decays) {
        if (leftUnitRange) ranAway_ = true;
        if (!decays || !ranAway_) return false;
        ranAway_ = false;
        return true;
    }

private:
    bool ranAway_ = false;
};

// The watches of the memories after the input stage: the band detectors,
// the level memories (compLevel, and compLevelSmooth of bands 1 and 2),
// the gain averages of bands 3 to 5, and the output stage's gate detector,
// final gain average and the two channels' finalLimiterGain. They start at
// load with those stages.
struct BandWatches {
    MemoryWatch detector[BANDS];
    MemoryWatch level[BANDS];
    MemoryWatch gainAverage[3];
    MemoryWatch gate;
    MemoryWatch average;
    MemoryWatch limiter;
    // Whether they have run under the settings in force: a settings change
    // clears it.
    bool current = false;
};

// Every watch of the chain: the AGC detector's starts at load with the
// input stage, the rest with the stages after it.
struct ChainWatches {
    MemoryWatch agcDetector;
    BandWatches bands;
};

VAMBRIX_ISA_BEGIN

// The AGC detector's coefficient as frames on parameters that stay as
// they are use it: whether it decays, and whether the detector's watch
// fires under it (in their first frame; the rest are under settings the
// watch has seen).
struct AgcDetectorGuard {
    bool decays;
    bool lost;
};
inline AgcDetectorGuard agcDetectorGuard(MemoryWatch& watch, const EngineParams& p) {
    const double c = p.AGC_detect_time;
    const bool decays = isDecayCoefficient(c);
    return {decays, watch.recovers(leavesUnitRange(c), decays)};
}

// Whether the AGC detector's level, a square root, is lost after a frame:
// its watch fired in this frame, or the level is not finite (infinite or
// not a number, both of which fail the comparison) under a decaying
// coefficient. Its input, a sample within INPUT_BOUND squared, is always
// finite.
VAMBRIX_LANE_INLINE bool agcLevelLost(double level, bool decays, bool watchFired) {
    return watchFired || (!(level < INFINITY) && decays);
}

// A sample within INPUT_BOUND enters as it is; a larger one, an infinity
// or a value that is not a number (which fails every comparison) enters
// as 0.
inline Pair inBoundOrZero(Pair x) { return select(absLanes(x) <= pairOf(INPUT_BOUND), x, Pair{}); }
// The same for two frames at once.
VAMBRIX_LANE_INLINE Quad inBoundOrZero(const Quad& x) {
    return {inBoundOrZero(x.low), inBoundOrZero(x.high)};
}
template <WideQuadWork W>
VAMBRIX_LANE_INLINE W inBoundOrZero(W x) {
    const W bound = {INPUT_BOUND, INPUT_BOUND, INPUT_BOUND, INPUT_BOUND};
    return select(absLanes(x) <= bound, x, W{});
}

// Magnitudes from 2^128 - 2^103 up round to infinity when converted to a
// 32-bit float; everything below becomes a finite float.
inline constexpr double FLOAT_ROUNDS_TO_INFINITY = 0x1.ffffffp127;

// Which of a frame's two output values become finite floats (bit 0 the
// left, bit 1 the right): not infinities, nor values that are not a
// number. Both at once in the lanes.
inline constexpr int32_t BOTH_FIT_FLOAT = 3;
inline int32_t fitFloatBits(const StereoValue& v) {
    return laneBits(absLanes(Pair{v.left, v.right}) < pairOf(FLOAT_ROUNDS_TO_INFINITY));
}

// A bit beside fitFloatBits': set for a frame that runs under settings new
// to the watches, so that one comparison finds the frames that need no
// more than the chain.
inline constexpr int32_t SETTINGS_NEW = 4;

// At the start of a chunk: when its settings differ from the last chunk's
// (the first chunk after load sets them without counting as a change), the
// watches are no longer current, and the stages after the input start
// again from their values at load if they hold values beyond reach.
void guardSettingsChange(EngineState& state);

// SETTINGS_NEW while the watches have not run under the settings in force.
inline int32_t settingsNewBit(const BandWatches& w) { return w.current ? 0 : SETTINGS_NEW; }

// In the first frame under new settings, after the chain has run it: the
// memories after the input go back to their values at load as their
// watches say, and the watches are current.
void restoreLostMemories(SignalState& s, const EngineParams& p);

// The band memories of the compressors and the output stage's levels as
// restoreLostMemories restores them.
void restoreLostLevelMemories(BandCompressors& s, BandWatches& w, const EngineParams& p);
void restoreLostOutputLevels(OutputStage& s, BandWatches& w, const EngineParams& p);

// A frame whose output does not fit a float: the chain starts again from
// its values at load, and the frame is counted.
void dropFrame(EngineState& state);

// True when a band's level memory is beyond LOST_LEVEL.
bool levelsBeyondReach(const BandCompressors& s);

// What settings far out of range leave behind in the stages after the
// input: a band level beyond LOST_LEVEL, or band samples that large in the
// band filters or the look-ahead lines, which would take the levels there
// within the lines' delay.
bool bandsHoldValuesBeyondReach(const SignalState& s);

VAMBRIX_ISA_END

}  // namespace vambrix
