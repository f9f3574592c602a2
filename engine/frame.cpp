#include "engine/frame.h"

#include <cmath>

namespace vambrix {
namespace {

double finiteOrZero(double x) { return std::isfinite(x) ? x : 0.0; }

// The output and the level memories that feed back from frame to frame: if
// one of them has left the finite numbers, the chain cannot recover alone.
bool signalHasDiverged(const SignalState& s, const StereoValue& v) {
    const BandCompressors& c = s.compressors;
    bool finite = std::isfinite(v.left) && std::isfinite(v.right) &&
                  std::isfinite(s.input.agcLevel) && std::isfinite(s.output.gateLevel) &&
                  std::isfinite(c.compLevelSmooth[0]) && std::isfinite(c.compLevelSmooth[1]);
    for (const CompressorBand& band : c.band) finite = finite && std::isfinite(band.compLevel);
    return !finite;
}

}  // namespace

StereoValue runSignalFrame(EngineState& state, double inL, double inR) {
    const EngineParams& p = state.params;
    SignalState& s = state.signal;

    runInputStage(s.input, p, finiteOrZero(inL), finiteOrZero(inR));
    runBandSplit(s.split, p, s.input.splitInL, s.input.splitInR);
    runBandCompressors(s.compressors, s.split, p, s.output.gateLevel);
    runBandLimiters(s.limiters, s.split, s.compressors, p);
    advanceLookahead(s.split, p);
    mixBands(s.limiters, p);
    const StereoValue v = runOutputStage(s.output, p, s.limiters.bandMixL, s.limiters.bandMixR);

    if (signalHasDiverged(s, v)) {
        resetSignalToLoad(s);
        return {0.0, 0.0};
    }
    return v;
}

}  // namespace vambrix
