// Band split: the optional 15 kHz low-pass and the five-band crossover with
// per-band stereo width, giving this frame's nine band samples.
#pragma once

#include <cstdint>

#include "engine/engine_params.h"
#include "engine/lanes.h"
#include "engine/lookahead_lines.h"

namespace vambrix {

inline constexpr double LOWPASS_15K_ON_ABOVE = 0.5;

// The crossover keeps the values of its latest frames one after the other,
// so that a frame reads the frames before it where they lie and writes only
// its own: nothing is moved along from frame to frame. When the room runs
// out, the last three frames go back to the start.
inline constexpr int32_t SPLIT_MEMORY_FRAMES = 67;
inline constexpr int32_t SPLIT_LATEST_AT_LOAD = 2;

// 15 kHz low-pass, three second-order sections in direct form I and a
// first-order section, with left and right in the two lanes: the input and
// the output of each section (each section's input is the output of the one
// before) in the latest frame ([0]) and the one before ([1]), and the
// first-order section's latest output.
struct Lowpass15k {
    Pair in[2]{};
    Pair out[3][2]{};
    Pair last{};
};

// Crossover sections in direct form II: one frame's intermediate value of
// each. Bands 2 to 5 have left and right side by side: highpass[0] holds
// bands 2 and 3 (2L, 2R, 3L, 3R), highpass[1] bands 4 and 5; lowpass[0]
// the low-pass of bands 2 and 3, lowpass[1] that of band 4 and, in the two
// lanes band 5 (which has no low-pass) leaves free, band 1's low-pass
// twice (4L, 4R, 1, 1).
struct CrossoverFrame {
    Quad highpass[2];
    Quad lowpass[2];
};

// Filter memories of the low-pass and the crossover, and this frame's band
// samples.
struct BandSplit {
    Lowpass15k lowpass15k;
    CrossoverFrame crossover[SPLIT_MEMORY_FRAMES] = {};
    int32_t crossoverLatest = SPLIT_LATEST_AT_LOAD;

    // This frame's band samples, band1, band2L, band2R, .. band5R, where the
    // caller asks for them here.
    double band[BAND_CHANNELS] = {};
};

// The crossover's values of the latest frame (age 0) and of the two before
// (ages 1 and 2): its whole memory.
inline const CrossoverFrame& crossoverMemory(const BandSplit& s, int32_t age) {
    return s.crossover[s.crossoverLatest - age];
}

VAMBRIX_ISA_BEGIN

// The low-pass (when on) on splitInL/R in place, then the band split into
// s.band, or into the nine doubles at `band`.
void runBandSplit(BandSplit& s, const EngineParams& p, double& splitInL, double& splitInR);
void runBandSplit(BandSplit& s, const EngineParams& p, double& splitInL, double& splitInR,
                  double* band);

// The same over consecutive frames: in[n] is frame n's input (left and right
// in the lanes), replaced by the low-pass's output when it is on; frame n's
// nine band samples go to bands + n * LOOKAHEAD_SLOT_DOUBLES (the band1 of
// consecutive slots of the look-ahead lines).
void runBandSplitFrames(BandSplit& s, const EngineParams& p, Pair* in, double* bands,
                        int32_t frames);

// Puts the band split back to its values at load; of the crossover's
// frames only those it reads next are cleared.
void resetBandSplitToLoad(BandSplit& s);

VAMBRIX_ISA_END

}  // namespace vambrix
