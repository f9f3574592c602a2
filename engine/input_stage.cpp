#include "engine/input_stage.h"

#include <bit>
#include <cmath>

#include "engine/dsp_primitives.h"

namespace vambrix {
VAMBRIX_ISA_BEGIN
namespace {

// The working values a freshly loaded library starts from.
constexpr InputStage INPUT_STAGE_AT_LOAD{};

// Tiny fixed noise, scaled by NOISE_SCALE, that keeps the recursive
// filters and detectors off exact zeros.
constexpr double NOISE_TABLE[NOISE_TABLE_SIZE] = {
    -0.1227, -0.0034, -0.5721, 0.287,   -0.3599, 0.9202,  0.4533,  -0.1761,
    0.4891,  -0.4641, -0.1202, 0.8668,  0.3667,  -0.5749, 0.6785,  0.2576,
    -0.7325, -0.5857, 0.2144,  0.2598,  -0.259,  0.1503,  -0.0972, -0.9122,
    -0.9456, -0.3746, -0.9743, -0.2321, 0.3662,  -0.8143, -0.9293, 0.2248,
};

// The same entries scaled, as addNoise makes them.
struct ScaledNoise {
    double z[NOISE_TABLE_SIZE];
};
constexpr ScaledNoise scaledNoise() {
    ScaledNoise t{};
    for (int32_t i = 0; i < NOISE_TABLE_SIZE; ++i) t.z[i] = NOISE_SCALE * NOISE_TABLE[i];
    return t;
}
constexpr ScaledNoise SCALED_NOISE = scaledNoise();

void addNoise(InputStage& s, double inL, double inR) {
    s.noiseIndex = s.noiseIndex + 1;
    if (s.noiseIndex == NOISE_TABLE_SIZE) s.noiseIndex = 0;
    const double z = NOISE_SCALE * NOISE_TABLE[s.noiseIndex];
    s.inputL = inL + z;
    s.inputR = inR + z;
}

bool agcIsOffNow(AgcOffTest& test, double agcRelease) {
    const uint64_t bits = std::bit_cast<uint64_t>(agcRelease);
    if (!test.known || bits != test.releaseBits) {
        test = {bits, true, agcIsOff(agcRelease)};
    }
    return test.off;
}

void applyDriveAndGain(InputStage& s, const EngineParams& p, bool agcOff) {
    if (agcOff) s.agcGain = 1.0;
    s.splitInL = s.inputL * p.in_drive * s.agcGain;
    s.splitInR = s.inputR * p.in_drive * s.agcGain;
}

void updateAgc(InputStage& s, const EngineParams& p) {
    const double sqL = s.inputL * s.inputL;
    const double sqR = s.inputR * s.inputR;
    s.agcMeanSqL = onePole(s.agcMeanSqL, sqL, p.AGC_detect_time);
    s.agcMeanSqR = onePole(s.agcMeanSqR, sqR, p.AGC_detect_time);
    s.agcLevel = std::sqrt(s.agcMeanSqL + s.agcMeanSqR);

    if (s.agcLevel * s.agcGain > p.AGC_threshold) s.agcGain = s.agcGain * p.AGC_attack;
    if (s.agcLevel * s.agcGain < p.AGC_threshold &&
        s.agcLevel * s.agcGain > p.AGC_threshold_gate) {
        s.agcGain = s.agcGain * p.AGC_release;
    }
    if (s.agcGain > p.AGC_maxamp) s.agcGain = p.AGC_maxamp;
}

// x - x is 0 for every finite x and not a number otherwise.
Pair finiteOrZero(Pair x) { return select((x - x) == Pair{}, x, Pair{}); }

// The input stage's working values as the frames of a run carry them from
// one frame to the next.
struct InputWork {
    int32_t noiseIndex;
    Pair input, splitIn, agcMeanSq;
    double agcLevel, agcGain;
};

// One frame of runInputStage and restoreLostAgcDetector on the working
// values; `lost` says whether the detector's watch fired in this frame.
template <bool AGC_OFF>
VAMBRIX_LANE_INLINE Pair inputFrame(InputWork& w, const EngineParams& p, const StereoValue& in, bool decays,
                bool lost) {
    const Pair x = finiteOrZero(Pair{in.left, in.right});
    w.noiseIndex = w.noiseIndex + 1;
    if (w.noiseIndex == NOISE_TABLE_SIZE) w.noiseIndex = 0;
    w.input = x + pairOf(SCALED_NOISE.z[w.noiseIndex]);

    if (AGC_OFF) w.agcGain = 1.0;
    w.splitIn = w.input * p.in_drive * w.agcGain;

    const Pair sq = w.input * w.input;
    w.agcMeanSq = onePole(w.agcMeanSq, sq, pairOf(p.AGC_detect_time));
    // Lane 0: the left mean square plus the right one.
    const Pair sum = w.agcMeanSq + __builtin_shufflevector(w.agcMeanSq, w.agcMeanSq, 1, 0);
    w.agcLevel = sqrtLanes(sum)[0];

    double levelGain = w.agcLevel * w.agcGain;
    if (levelGain > p.AGC_threshold) {
        w.agcGain = w.agcGain * p.AGC_attack;
        levelGain = w.agcLevel * w.agcGain;
    }
    if (levelGain < p.AGC_threshold && levelGain > p.AGC_threshold_gate) {
        w.agcGain = w.agcGain * p.AGC_release;
    }
    if (w.agcGain > p.AGC_maxamp) w.agcGain = p.AGC_maxamp;

    // The level is a square root: not finite means infinite or not a
    // number, both of which fail the comparison.
    if (lost || (!(w.agcLevel < INFINITY) && decays)) {
        w.agcMeanSq = Pair{INPUT_STAGE_AT_LOAD.agcMeanSqL, INPUT_STAGE_AT_LOAD.agcMeanSqR};
        w.agcLevel = INPUT_STAGE_AT_LOAD.agcLevel;
    }
    return w.splitIn;
}

template <bool AGC_OFF>
void inputFrames(InputStage& s, const EngineParams& p, const StereoValue* in, Pair* splitIn,
                 int32_t frames) {
    const double c = p.AGC_detect_time;
    const bool decays = isDecayCoefficient(c);
    const bool lost = s.agcDetectorWatch.recovers(leavesUnitRange(c), decays);
    InputWork w = {s.noiseIndex,
                   Pair{s.inputL, s.inputR},
                   Pair{s.splitInL, s.splitInR},
                   Pair{s.agcMeanSqL, s.agcMeanSqR},
                   s.agcLevel,
                   s.agcGain};
    splitIn[0] = inputFrame<AGC_OFF>(w, p, in[0], decays, lost);
    for (int32_t n = 1; n < frames; ++n) splitIn[n] = inputFrame<AGC_OFF>(w, p, in[n], decays, false);
    s.noiseIndex = w.noiseIndex;
    s.inputL = w.input[0];
    s.inputR = w.input[1];
    s.splitInL = w.splitIn[0];
    s.splitInR = w.splitIn[1];
    s.agcMeanSqL = w.agcMeanSq[0];
    s.agcMeanSqR = w.agcMeanSq[1];
    s.agcLevel = w.agcLevel;
    s.agcGain = w.agcGain;
}

}  // namespace

void runInputStageFrames(InputStage& s, const EngineParams& p, const StereoValue* in,
                         Pair* splitIn, int32_t frames) {
    if (frames <= 0) return;
    if (agcIsOffNow(s, p)) {
        inputFrames<true>(s, p, in, splitIn, frames);
    } else {
        inputFrames<false>(s, p, in, splitIn, frames);
    }
}

bool agcIsOff(double agcRelease) {
    const double releaseRate = std::log10(agcRelease) * RATE_DB_SCALE;
    return std::fabs(releaseRate - AGC_OFF_RATE) < AGC_OFF_TOLERANCE;
}

bool agcIsOffNow(InputStage& s, const EngineParams& p) { return agcIsOffNow(s.agcOff, p.AGC_release); }

void runInputStage(InputStage& s, const EngineParams& p, double inL, double inR) {
    runInputStage(s, p, inL, inR, agcIsOffNow(s, p));
}

void runInputStage(InputStage& s, const EngineParams& p, double inL, double inR, bool agcOff) {
    addNoise(s, inL, inR);
    applyDriveAndGain(s, p, agcOff);
    updateAgc(s, p);
}

void restoreLostAgcDetector(InputStage& s, const EngineParams& p, bool settingsNew) {
    const double c = p.AGC_detect_time;
    const bool ranAway =
        settingsNew && s.agcDetectorWatch.recovers(leavesUnitRange(c), isDecayCoefficient(c));
    // The detector's input, a float sample squared, is always finite: a
    // level that is not finite under a decaying coefficient is lost too.
    if (!ranAway && (std::isfinite(s.agcLevel) || !isDecayCoefficient(c))) return;
    s.agcMeanSqL = INPUT_STAGE_AT_LOAD.agcMeanSqL;
    s.agcMeanSqR = INPUT_STAGE_AT_LOAD.agcMeanSqR;
    s.agcLevel = INPUT_STAGE_AT_LOAD.agcLevel;
}

VAMBRIX_ISA_END

}  // namespace vambrix
