#include "engine/frame.h"

#include <cmath>

namespace vambrix {
namespace {

double finiteOrZero(double x) { return std::isfinite(x) ? x : 0.0; }

// Magnitudes from 2^128 - 2^103 up round to infinity when converted to a
// 32-bit float; everything below becomes a finite float.
constexpr double FLOAT_ROUNDS_TO_INFINITY = 0x1.ffffffp127;

// False also for infinities and for values that are not a number.
bool fitsFloat(double x) { return std::fabs(x) < FLOAT_ROUNDS_TO_INFINITY; }

// Level memories that the chain only compares or divides by, and that would
// otherwise carry a lost value for good once settings allow a recovery.
void restoreLostMemories(SignalState& s, const EngineParams& p) {
    restoreLostAgcDetector(s.input, p);
    restoreLostLevelMemories(s.compressors, p);
    restoreLostOutputLevels(s.output, p);
}

}  // namespace

StereoValue runSignalFrame(EngineState& state, double inL, double inR) {
    const EngineParams& p = state.params;
    SignalState& s = state.signal;

    runInputStage(s.input, p, finiteOrZero(inL), finiteOrZero(inR));
    runBandSplit(s.split, p, s.input.splitInL, s.input.splitInR);
    writeLookahead(s.lines, s.split.band);
    runBandCompressors(s.compressors, s.split.band, s.lines, p, s.output.gateLevel);
    runBandLimiters(s.limiters, s.lines, s.compressors, p);
    advanceLookahead(s.lines, p);
    mixBands(s.limiters, p);
    const StereoValue v = runOutputStage(s.output, p, s.limiters.bandMixL, s.limiters.bandMixR);

    if (!fitsFloat(v.left) || !fitsFloat(v.right)) {
        resetSignalToLoad(s);
        return {0.0, 0.0};
    }
    restoreLostMemories(s, p);
    return v;
}

}  // namespace vambrix
