#include "engine/engine.h"

namespace vambrix {
namespace {

double smaller(double a, double b) { return b < a ? b : a; }

}  // namespace

EngineView engineView(const EngineState& state) {
    const SignalState& signal = state.signal;
    EngineView view{};
    view.agcGain = signal.input.agcGain;
    for (int32_t band = 0; band < BANDS; ++band)
        view.compressorGain[band] = signal.compressors.compGain[band];
    // Bands 2 and 3 share the first pair of limiters, 4 and 5 the second,
    // each band's left and right side by side in the lanes.
    view.limiterGain[0] = 1.0;
    for (int32_t band = 1; band < BANDS; ++band) {
        const int32_t h = (band - 1) / 2, lane = 2 * ((band - 1) % 2);
        const PeakLimiters& limiter = signal.limiters.limiter[h];
        const Quad& threshold = state.params.bands.limiterThresholdPairs[h];
        view.limiterGain[band] = smaller(threshold[lane] / limiter.smoothB[lane],
                                         threshold[lane + 1] / limiter.smoothB[lane + 1]);
    }
    const Pair finalGain = signal.output.limiter.gainSmooth[FINAL_SMOOTHERS - 1];
    view.finalLimiterGain = smaller(finalGain[0], finalGain[1]);
    view.resets = state.resets;
    return view;
}

}  // namespace vambrix
