#include "engine/band_compressors.h"

namespace vambrix {

const double COMP_SMOOTH_COEF = std::exp(-120.0 / SAMPLE_RATE);

namespace {

// The working values a freshly loaded library starts from.
constexpr BandCompressors COMPRESSORS_AT_LOAD{};

// The settings of one band, gathered so the steps below can loop.
struct BandSettings {
    double detectTime, threshold, release;
    int32_t hold;
};

BandSettings bandSettings(const EngineParams& p, int32_t band) {
    switch (band) {
        case 0: return {p.b1_detect_time, p.b1_threshold, p.b1_release, p.Compressor1Hold};
        case 1: return {p.b2_detect_time, p.b2_threshold, p.b2_release, p.Compressor2Hold};
        case 2: return {p.b3_detect_time, p.b3_threshold, p.b3_release, p.Compressor3Hold};
        case 3: return {p.b4_detect_time, p.b4_threshold, p.b4_release, p.Compressor4Hold};
        default: return {p.b5_detect_time, p.b5_threshold, p.b5_release, p.Compressor5Hold};
    }
}

double gainAverageTime(const EngineParams& p, int32_t band) {
    switch (band) {
        case 2: return p.b3_gain_average_t;
        case 3: return p.b4_gain_average_t;
        default: return p.b5_gain_average_t;
    }
}

void detect(double& power, double x, double t) { power = onePole(power, x * x, t); }

// Step 1: mean squares. Bands 1 and 2 hear the current frame; bands 3 to 5
// hear their lines at their detector taps.
void runDetectors(BandCompressors& s, const BandSplit& split, const EngineParams& p) {
    const int32_t taps[3] = {split.lines.lookaheadTap3, split.lines.lookaheadTap4, split.lines.lookaheadTap5};
    detect(s.detectorPower[BAND1], split.filters.band[BAND1], p.b1_detect_time);
    detect(s.detectorPower[BAND2L], split.filters.band[BAND2L], p.b2_detect_time);
    detect(s.detectorPower[BAND2R], split.filters.band[BAND2R], p.b2_detect_time);
    for (int32_t band = 2; band < BANDS; ++band) {
        const int32_t left = BAND3L + 2 * (band - 2);
        const double t = bandSettings(p, band).detectTime;
        const int32_t tap = taps[band - 2];
        detect(s.detectorPower[left], split.lines.lookaheadLine[left][tap], t);
        detect(s.detectorPower[left + 1], split.lines.lookaheadLine[left + 1][tap], t);
    }
}

// Step 2: band 1 from its one detector, the stereo bands from the sum of
// their two mean squares.
void measureBandLevels(BandCompressors& s) {
    s.band[0].bandLevel = std::sqrt(s.detectorPower[BAND1]);
    for (int32_t band = 1; band < BANDS; ++band) {
        const int32_t left = BAND2L + 2 * (band - 1);
        s.band[band].bandLevel = std::sqrt(s.detectorPower[left] + s.detectorPower[left + 1]);
    }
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
void chooseHoldOrRelease(CompressorBand& b, const BandSettings& set, const EngineParams& p,
                         double gateLevel) {
    if (b.holdCount > set.hold) {
        b.releaseCoef = set.release;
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
        chooseHoldOrRelease(b, bandSettings(p, band), p, gateLevel);
        if (s.levelHold[band].holdB > b.compLevel) {
            b.releaseCoef = COMP_SMOOTH_COEF;
            b.holdCount = 0;
        }
    }
    for (int32_t band = 2; band < BANDS; ++band) {
        CompressorBand& b = s.band[band];
        const double previousGain = s.compGain[band];
        double& average = s.gainAverage[band - 2];
        average = onePole(average, previousGain, gainAverageTime(p, band));
        chooseHoldOrRelease(b, bandSettings(p, band), p, gateLevel);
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
        const double threshold = bandSettings(p, band).threshold;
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
        const double threshold = bandSettings(p, band).threshold;
        if (s.band[band].compLevel < threshold) s.band[band].compLevel = threshold;
    }

    for (int32_t band = 0; band < 2; ++band) {
        s.compGain[band] = bandSettings(p, band).threshold / s.compLevelSmooth[band];
    }
    for (int32_t band = 2; band < BANDS; ++band) {
        s.compGain[band] = bandSettings(p, band).threshold / s.band[band].compLevel;
    }
}

// The coefficients of a band's memory that settings choose; the fixed
// ones (hold, attack, smoothing) cannot make a finite memory infinite.
bool memoryCoefficientsDecay(const EngineParams& p, int32_t band) {
    return isDecayCoefficient(bandSettings(p, band).release) &&
           isDecayCoefficient(p.bx_release_gate);
}

}  // namespace

void runBandCompressors(BandCompressors& s, const BandSplit& split, const EngineParams& p,
                        double gateLevel) {
    runDetectors(s, split, p);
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
        if (!std::isfinite(average) && isDecayCoefficient(gainAverageTime(p, band))) {
            average = COMPRESSORS_AT_LOAD.gainAverage[band - 2];
        }
    }
}

}  // namespace vambrix
