#include "engine/band_compressors.h"

#include <cstdint>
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
    const QuadWork t = work(v.detectTimeLanes);
    for (int32_t side = 0; side < 2; ++side) {
        const QuadWork x = {band[BAND2L + side], tappedSample(lines, BAND3L + side, 0),
                            tappedSample(lines, BAND4L + side, 1),
                            tappedSample(lines, BAND5L + side, 2)};
        keep(s.detectorPower[side], onePole(work(s.detectorPower[side]), x * x, t));
    }
}

// Step 2: band 1 from its one detector, the stereo bands from the sum of
// their two mean squares.
void measureBandLevels(BandCompressors& s) {
    const double band1 = sqrtOf(s.band1Power);
    const QuadWork stereo = sqrtLanes(work(s.detectorPower[0]) + work(s.detectorPower[1]));
    s.bandLevel.low = Pair{band1, laneOf(stereo, 0)};
    // Bands 3, 4, 5 and band 5 again.
#if defined(__AVX__)
    keep(s.bandLevel.high, __builtin_shufflevector(stereo, stereo, 1, 2, 3, 3));
#else
    s.bandLevel.high = {Pair{stereo.low[1], stereo.high[0]}, pairOf(stereo.high[1])};
#endif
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
    const double l3 = laneOf(s.bandLevel, 2);
    const double l4 = laneOf(s.bandLevel, 3);

    Pair low = s.bandLevel.low;
    raiseTo(low, v.couplingLow[0] * Pair{l2, l3});
    raiseTo(low, v.couplingLow[1] * Pair{l3, l4});
    raiseTo(low, v.couplingLow[2] * Pair{l4, l4});
    s.coupledLevel.low = low;

    QuadWork high = work(s.bandLevel.high);
    raiseTo(high, work(v.couplingHigh[0]) * l2);
    raiseTo(high, work(v.couplingHigh[1]) * QuadWork{l4, l3, l3, l3});
    raiseTo(high, work(v.couplingHigh[2]) * l4);
    keep(s.coupledLevel.high, high);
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

    const QuadWork previousGain = work(s.gain.high);
    const QuadWork average =
        onePole(work(s.gainAverage), previousGain, work(v.gainAverageLanes.high));
    keep(s.gainAverage, average);
    QuadWork holdCount = work(s.holdCount.high);
    const QuadWork high = holdOrRelease(holdCount, work(v.holdLanes.high),
                                        work(v.releaseLanes.high), gateClosed, p.bx_release_gate);
    const QuadWorkMask attackHigh =
        (average > previousGain) | (work(s.coupledLevel.high) > work(s.compLevel.high));
    keep(s.releaseCoef.high, select(attackHigh, QuadWork{} + COMP_ATTACK_COEF, high));
    keep(s.holdCount.high, select(attackHigh, QuadWork{}, holdCount));
}

// Steps 6 and 7: level memories, floored at the threshold, and the gains.
void updateMemoriesAndGains(BandCompressors& s, const BandValues& v) {
    const BandLanes& threshold = v.thresholdLanes;

    Pair low = onePole(s.compLevel.low, s.levelHold.holdB, s.releaseCoef.low);
    low = select(low < threshold.low, threshold.low, low);
    s.compLevel.low = low;
    s.compLevelSmooth = onePole(s.compLevelSmooth, low, pairOf(COMP_SMOOTH_COEF));

    const QuadWork floor = work(threshold.high);
    QuadWork high = onePole(work(s.compLevel.high), work(s.coupledLevel.high),
                            work(s.releaseCoef.high));
    high = select(high < floor, floor, high);
    keep(s.compLevel.high, high);

    s.gain.low = threshold.low / s.compLevelSmooth;
    keep(s.gain.high, floor / high);
    for (int32_t band = 0; band < BANDS; ++band) s.compGain[band] = laneOf(s.gain, band);
}

// The one coefficient of a band's detectors, or of its gain average.
bool recoversUnder(MemoryWatch& watch, double c) {
    return watch.recovers(leavesUnitRange(c), isDecayCoefficient(c));
}

// The level memory's coefficients that settings choose, release and gate
// release; the fixed ones (hold, attack, smoothing) lie in [0, 1].
bool levelRecovers(MemoryWatch& watch, const EngineParams& p, int32_t band) {
    const double release = p.bands.release[band];
    return watch.recovers(leavesUnitRange(release) || leavesUnitRange(p.bx_release_gate),
                          isDecayCoefficient(release) && isDecayCoefficient(p.bx_release_gate));
}

// Both sides' detector powers of one of bands 2 to 5 (lane band - 1).
void restoreDetectorLane(Quad (&power)[2], int32_t lane) {
    for (int32_t side = 0; side < 2; ++side) {
        Pair& half = lane < 2 ? power[side].low : power[side].high;
        half[lane % 2] = COMPRESSORS_AT_LOAD.detectorPower[side][lane];
    }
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

namespace {

// Each memory whose watch says so goes back to its value at load.
void restoreRanAwayMemories(BandCompressors& s, const EngineParams& p) {
    const BandCompressors& load = COMPRESSORS_AT_LOAD;
    for (int32_t band = 0; band < BANDS; ++band) {
        if (recoversUnder(s.detectorWatch[band], p.bands.detectTime[band])) {
            if (band == 0) {
                s.band1Power = load.band1Power;
            } else {
                restoreDetectorLane(s.detectorPower, band - 1);
            }
        }
        if (levelRecovers(s.levelWatch[band], p, band)) {
            setLane(s.compLevel, band, laneOf(load.compLevel, band));
            if (band < 2) s.compLevelSmooth[band] = load.compLevelSmooth[band];
        }
    }
    for (int32_t band = 2; band < BANDS; ++band) {
        if (recoversUnder(s.gainAverageWatch[band - 2], p.bands.gainAverageTime[band])) {
            BandLanes average = {Pair{}, s.gainAverage};
            setLane(average, band, load.gainAverage[band - 2]);
            s.gainAverage = average.high;
        }
    }
}

}  // namespace

void restoreLostLevelMemories(BandCompressors& s, const EngineParams& p, bool settingsNew) {
    if (settingsNew) restoreRanAwayMemories(s, p);
}

bool levelsBeyondReach(const BandCompressors& s) {
    bool beyond = false;
    for (int32_t band = 0; band < BANDS; ++band) beyond = beyond || laneOf(s.compLevel, band) > LOST_LEVEL;
    return beyond;
}

VAMBRIX_ISA_END

}  // namespace vambrix
