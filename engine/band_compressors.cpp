#include "engine/band_compressors.h"

#include <limits>

namespace vambrix {

// Defined once, by the baseline compilation: the AVX2 one runs no code at
// load, so that a processor without AVX2 never meets its instructions.
#if !defined(VAMBRIX_ISA_AVX2)
const double COMP_SMOOTH_COEF = std::exp(-120.0 / SAMPLE_RATE);
#endif
VAMBRIX_ISA_BEGIN

namespace {

// The working values a freshly loaded library starts from.
constexpr BandCompressors COMPRESSORS_AT_LOAD{};

// Step 1: mean squares. Bands 1 and 2 hear the current frame; bands 3 to 5
// hear their lines at their detector taps.
void runDetectors(BandCompressors& s, const double* band, const LookaheadLines& lines,
                  const BandValues& v) {
    s.band1Power = onePole(s.band1Power, band[BAND1] * band[BAND1], v.detectTime[0]);
    const Quad t = {v.detectTime[1], v.detectTime[2], v.detectTime[3], v.detectTime[4]};
    for (int32_t side = 0; side < 2; ++side) {
        const Quad x = {band[BAND2L + side], tappedSample(lines, BAND3L + side, 0),
                        tappedSample(lines, BAND4L + side, 1),
                        tappedSample(lines, BAND5L + side, 2)};
        s.detectorPower[side] = onePole(s.detectorPower[side], x * x, t);
    }
}

// Step 2: band 1 from its one detector, the stereo bands from the sum of
// their two mean squares.
void measureBandLevels(BandCompressors& s) {
    const double band1 = std::sqrt(s.band1Power);
    const Quad stereo = sqrtLanes(s.detectorPower[0] + s.detectorPower[1]);
    s.bandLevel.low = Pair{band1, stereo.low[0]};
    s.bandLevel.high = {Pair{stereo.low[1], stereo.high[0]}, pairOf(stereo.high[1])};
}

// A level replaced by a candidate that is strictly greater, lane by lane.
template <class Lanes>
void raiseTo(Lanes& level, const Lanes& candidate) {
    level = select(candidate > level, candidate, level);
}

// Step 3: the levels of bands 2, 3 and 4 raise the other bands' levels,
// each row's products in its order (the factors, in lanes, come with the
// parameters).
void coupleBands(BandCompressors& s, const BandValues& v) {
    const double l2 = s.bandLevel.low[1];
    const double l3 = s.bandLevel.high.low[0];
    const double l4 = s.bandLevel.high.low[1];

    Pair low = s.bandLevel.low;
    raiseTo(low, v.couplingLow[0] * Pair{l2, l3});
    raiseTo(low, v.couplingLow[1] * Pair{l3, l4});
    raiseTo(low, v.couplingLow[2] * Pair{l4, l4});
    s.coupledLevel.low = low;

    Quad high = s.bandLevel.high;
    raiseTo(high, v.couplingHigh[0] * quadOf(l2));
    raiseTo(high, v.couplingHigh[1] * Quad{l4, l3, l3, l3});
    raiseTo(high, v.couplingHigh[2] * quadOf(l4));
    s.coupledLevel.high = high;
}

// Hold while the count lasts, then release; a closed gate replaces both.
template <class Lanes>
Lanes holdOrRelease(Lanes& holdCount, const Lanes& hold, const Lanes& release, bool gateClosed,
                    double gateRelease) {
    const auto released = holdCount > hold;
    const Lanes most = Lanes{} + static_cast<double>(std::numeric_limits<int32_t>::max());
    const Lanes counted = select(holdCount < most, holdCount + 1.0, holdCount);
    holdCount = select(released, holdCount, counted);
    const Lanes coef = select(released, release, Lanes{} + COMP_HOLD_COEF);
    return gateClosed ? Lanes{} + gateRelease : coef;
}

// Step 5: the coefficient of this frame's memory update, bands 1 and 2,
// then bands 3 to 5.
void chooseCoefficients(BandCompressors& s, const EngineParams& p, double gateLevel) {
    const BandValues& v = p.bands;
    const bool gateClosed = gateLevel < p.bx_threshold_gate;

    Pair low = holdOrRelease(s.holdCount.low, v.holdLanes.low, v.releaseLanes.low, gateClosed,
                             p.bx_release_gate);
    const PairMask attackLow = s.levelHold.holdB > s.compLevel.low;
    s.releaseCoef.low = select(attackLow, pairOf(COMP_SMOOTH_COEF), low);
    s.holdCount.low = select(attackLow, Pair{}, s.holdCount.low);

    const Quad& previousGain = s.gain.high;
    s.gainAverage = onePole(s.gainAverage, previousGain, v.gainAverageLanes.high);
    Quad high = holdOrRelease(s.holdCount.high, v.holdLanes.high, v.releaseLanes.high,
                              gateClosed, p.bx_release_gate);
    const QuadMask attackHigh =
        (s.gainAverage > previousGain) | (s.coupledLevel.high > s.compLevel.high);
    s.releaseCoef.high = select(attackHigh, quadOf(COMP_ATTACK_COEF), high);
    s.holdCount.high = select(attackHigh, Quad{}, s.holdCount.high);
}

// Steps 6 and 7: level memories, floored at the threshold, and the gains.
void updateMemoriesAndGains(BandCompressors& s, const BandValues& v) {
    const BandLanes& threshold = v.thresholdLanes;

    Pair low = onePole(s.compLevel.low, s.levelHold.holdB, s.releaseCoef.low);
    low = select(low < threshold.low, threshold.low, low);
    s.compLevel.low = low;
    s.compLevelSmooth = onePole(s.compLevelSmooth, low, pairOf(COMP_SMOOTH_COEF));

    Quad high = onePole(s.compLevel.high, s.coupledLevel.high, s.releaseCoef.high);
    high = select(high < threshold.high, threshold.high, high);
    s.compLevel.high = high;

    s.gain.low = threshold.low / s.compLevelSmooth;
    s.gain.high = threshold.high / high;
    for (int32_t band = 0; band < BANDS; ++band) s.compGain[band] = laneOf(s.gain, band);
}

// The coefficients of a band's memory that settings choose; the fixed
// ones (hold, attack, smoothing) cannot make a finite memory infinite.
bool memoryCoefficientsDecay(const EngineParams& p, int32_t band) {
    return isDecayCoefficient(p.bands.release[band]) &&
           isDecayCoefficient(p.bx_release_gate);
}

}  // namespace

void runBandCompressors(BandCompressors& s, const double* band, const LookaheadLines& lines,
                        const EngineParams& p, double gateLevel) {
    runDetectors(s, band, lines, p.bands);
    measureBandLevels(s);
    coupleBands(s, p.bands);
    // Step 4: bands 1 and 2 hold their coupled level over two stages.
    updateLevelHold(s.levelHold, s.coupledLevel.low, pairOf(LEVEL_HOLD_WINDOW));
    chooseCoefficients(s, p, gateLevel);
    updateMemoriesAndGains(s, p.bands);
}

void restoreLostLevelMemories(BandCompressors& s, const EngineParams& p) {
    for (int32_t band = 0; band < BANDS; ++band) {
        if (!std::isfinite(laneOf(s.compLevel, band)) && memoryCoefficientsDecay(p, band)) {
            setLane(s.compLevel, band, laneOf(COMPRESSORS_AT_LOAD.compLevel, band));
        }
    }
    for (int32_t band = 0; band < 2; ++band) {
        // COMP_SMOOTH_COEF always lies between 0 and 1.
        if (!std::isfinite(s.compLevelSmooth[band])) {
            s.compLevelSmooth[band] = COMPRESSORS_AT_LOAD.compLevelSmooth[band];
        }
    }
    for (int32_t band = 2; band < BANDS; ++band) {
        if (!std::isfinite(s.gainAverage[band - 2]) &&
            isDecayCoefficient(p.bands.gainAverageTime[band])) {
            BandLanes average = {Pair{}, s.gainAverage};
            setLane(average, band, COMPRESSORS_AT_LOAD.gainAverage[band - 2]);
            s.gainAverage = average.high;
        }
    }
}

VAMBRIX_ISA_END

}  // namespace vambrix
