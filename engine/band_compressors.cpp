#include "engine/band_compressors.h"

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
    s.band[0].bandLevel = std::sqrt(s.band1Power);
    const Quad levels = sqrtLanes(s.detectorPower[0] + s.detectorPower[1]);
    for (int32_t band = 1; band < BANDS; ++band) s.band[band].bandLevel = levels[band - 1];
}

void raiseTo(double& level, double candidate) {
    if (candidate > level) level = candidate;
}

// Step 3: the levels of bands 2, 3 and 4 raise the other bands' levels.
void coupleBands(BandCompressors& s, const EngineParams& p) {
    const double l2 = s.band[1].bandLevel;
    const double l3 = s.band[2].bandLevel;
    const double l4 = s.band[3].bandLevel;

    double& c1 = s.band[0].coupledLevel;
    c1 = s.band[0].bandLevel;
    raiseTo(c1, p.Coupling21 * l2);
    raiseTo(c1, p.Coupling31 * l3);
    raiseTo(c1, p.Coupling41 * l4);

    double& c2 = s.band[1].coupledLevel;
    c2 = l2;
    raiseTo(c2, p.Coupling32 * l3);
    raiseTo(c2, p.Coupling42 * l4);

    double& c3 = s.band[2].coupledLevel;
    c3 = l3;
    raiseTo(c3, p.Coupling23 * l2);
    raiseTo(c3, p.Coupling43 * l4);

    double& c4 = s.band[3].coupledLevel;
    c4 = l4;
    raiseTo(c4, p.Coupling24 * l2);
    raiseTo(c4, p.Coupling34 * l3);

    double& c5 = s.band[4].coupledLevel;
    c5 = s.band[4].bandLevel;
    raiseTo(c5, p.Coupling25 * l2);
    raiseTo(c5, p.Coupling35 * l3);
    raiseTo(c5, p.Coupling45 * l4);
}

// Hold while the count lasts, then release; a closed gate replaces both.
void chooseHoldOrRelease(CompressorBand& b, int32_t band, const EngineParams& p,
                         double gateLevel) {
    if (b.holdCount > p.bands.hold[band]) {
        b.releaseCoef = p.bands.release[band];
    } else {
        b.releaseCoef = COMP_HOLD_COEF;
        b.holdCount = countUp(b.holdCount);
    }
    if (gateLevel < p.bx_threshold_gate) b.releaseCoef = p.bx_release_gate;
}

// Step 5: the coefficient of this frame's memory update, band by band.
void chooseCoefficients(BandCompressors& s, const EngineParams& p, double gateLevel) {
    for (int32_t band = 0; band < 2; ++band) {
        CompressorBand& b = s.band[band];
        chooseHoldOrRelease(b, band, p, gateLevel);
        if (s.levelHold[band].holdB > b.compLevel) {
            b.releaseCoef = COMP_SMOOTH_COEF;
            b.holdCount = 0;
        }
    }
    for (int32_t band = 2; band < BANDS; ++band) {
        CompressorBand& b = s.band[band];
        const double previousGain = s.compGain[band];
        double& average = s.gainAverage[band - 2];
        average = onePole(average, previousGain, p.bands.gainAverageTime[band]);
        chooseHoldOrRelease(b, band, p, gateLevel);
        if (average > previousGain || b.coupledLevel > b.compLevel) {
            b.releaseCoef = COMP_ATTACK_COEF;
            b.holdCount = 0;
        }
    }
}

// Steps 6 and 7: level memories, floored at the threshold, and the gains.
void updateMemoriesAndGains(BandCompressors& s, const EngineParams& p) {
    for (int32_t band = 0; band < 2; ++band) {
        CompressorBand& b = s.band[band];
        b.compLevel = onePole(b.compLevel, s.levelHold[band].holdB, b.releaseCoef);
    }
    for (int32_t band = 0; band < 2; ++band) {
        const double threshold = p.bands.threshold[band];
        if (s.band[band].compLevel < threshold) s.band[band].compLevel = threshold;
    }
    for (int32_t band = 0; band < 2; ++band) {
        s.compLevelSmooth[band] =
            onePole(s.compLevelSmooth[band], s.band[band].compLevel, COMP_SMOOTH_COEF);
    }
    for (int32_t band = 2; band < BANDS; ++band) {
        CompressorBand& b = s.band[band];
        b.compLevel = onePole(b.compLevel, b.coupledLevel, b.releaseCoef);
    }
    for (int32_t band = 2; band < BANDS; ++band) {
        const double threshold = p.bands.threshold[band];
        if (s.band[band].compLevel < threshold) s.band[band].compLevel = threshold;
    }

    for (int32_t band = 0; band < 2; ++band) {
        s.compGain[band] = p.bands.threshold[band] / s.compLevelSmooth[band];
    }
    for (int32_t band = 2; band < BANDS; ++band) {
        s.compGain[band] = p.bands.threshold[band] / s.band[band].compLevel;
    }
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
    coupleBands(s, p);
    // Step 4: bands 1 and 2 hold their coupled level over two stages.
    updateLevelHold(s.levelHold[0], s.band[0].coupledLevel, LEVEL_HOLD_WINDOW);
    updateLevelHold(s.levelHold[1], s.band[1].coupledLevel, LEVEL_HOLD_WINDOW);
    chooseCoefficients(s, p, gateLevel);
    updateMemoriesAndGains(s, p);
}

void restoreLostLevelMemories(BandCompressors& s, const EngineParams& p) {
    for (int32_t band = 0; band < BANDS; ++band) {
        double& level = s.band[band].compLevel;
        if (!std::isfinite(level) && memoryCoefficientsDecay(p, band)) {
            level = COMPRESSORS_AT_LOAD.band[band].compLevel;
        }
    }
    for (int32_t band = 0; band < 2; ++band) {
        // COMP_SMOOTH_COEF always lies between 0 and 1.
        double& smooth = s.compLevelSmooth[band];
        if (!std::isfinite(smooth)) smooth = COMPRESSORS_AT_LOAD.compLevelSmooth[band];
    }
    for (int32_t band = 2; band < BANDS; ++band) {
        double& average = s.gainAverage[band - 2];
        if (!std::isfinite(average) && isDecayCoefficient(p.bands.gainAverageTime[band])) {
            average = COMPRESSORS_AT_LOAD.gainAverage[band - 2];
        }
    }
}

VAMBRIX_ISA_END

}  // namespace vambrix
