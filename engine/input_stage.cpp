#include "engine/input_stage.h"

#include <bit>
#include <cmath>
#include <cstring>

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

// The input stage's working values as the frames of a run carry them from
// one frame to the next.
struct InputWork {
    Pair input, splitIn, agcMeanSq;
    double agcLevel, agcGain;
};

// The part of a frame that takes nothing from the frames before: the input
// made finite, the noise added, its squares and the driven samples.
struct FrameStart {
    Pair input, sq, driven;
};

// The frames of a run take the noise table's entries one after the other
// from the one after the last run's: the scaled entries in both lanes,
// repeated so that a run of up to NOISE_RUN_FRAMES frames reads them from
// wherever it starts without wrapping.
constexpr int32_t NOISE_RUN_FRAMES = 64;
struct NoiseRun {
    Pair z[NOISE_TABLE_SIZE + NOISE_RUN_FRAMES];
};
constexpr NoiseRun noiseRun() {
    NoiseRun t{};
    for (int32_t i = 0; i < NOISE_TABLE_SIZE + NOISE_RUN_FRAMES; ++i) {
        const double z = SCALED_NOISE.z[i % NOISE_TABLE_SIZE];
        t.z[i] = Pair{z, z};
    }
    return t;
}
constexpr NoiseRun NOISE_RUN = noiseRun();

// The noise of a run's first frame when the last frame before it took
// entry noiseIndex.
const Pair* noiseAfter(int32_t noiseIndex) { return &NOISE_RUN.z[noiseIndex + 1]; }

VAMBRIX_LANE_INLINE FrameStart startFrame(const EngineParams& p, const StereoValue& in,
                                          const Pair& noise) {
    const Pair x = inBoundOrZero(Pair{in.left, in.right});
    const Pair input = x + noise;
    return {input, input * input, input * p.in_drive};
}

// The rest of a frame of runInputStage on the working values, with the
// detector's guard (agcLevelLost); `lost` says whether its watch fired in
// this frame.
template <bool AGC_OFF>
VAMBRIX_LANE_INLINE Pair finishFrame(InputWork& w, const EngineParams& p, const FrameStart& f,
                                     bool decays, bool lost) {
    w.input = f.input;
    if (AGC_OFF) w.agcGain = 1.0;
    w.splitIn = f.driven * w.agcGain;

    w.agcMeanSq = onePole(w.agcMeanSq, f.sq, pairOf(p.AGC_detect_time));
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

    if (agcLevelLost(w.agcLevel, decays, lost)) {
        w.agcMeanSq = Pair{INPUT_STAGE_AT_LOAD.agcMeanSqL, INPUT_STAGE_AT_LOAD.agcMeanSqR};
        w.agcLevel = INPUT_STAGE_AT_LOAD.agcLevel;
    }
    return w.splitIn;
}

template <bool AGC_OFF>
VAMBRIX_LANE_INLINE Pair inputFrame(InputWork& w, const EngineParams& p, const StereoValue& in,
                                    const Pair& noise, bool decays, bool lost) {
    return finishFrame<AGC_OFF>(w, p, startFrame(p, in, noise), decays, lost);
}

// Where a QuadWork is one register, the part that takes nothing from the
// frames before runs for two frames at once, in its lanes; the noise of
// two frames is one load. Frames in[0] and in[1].
template <bool AGC_OFF>
VAMBRIX_LANE_INLINE void inputTwoFrames(InputWork& w, const EngineParams& p, const StereoValue* in,
                                        const Pair* noiseOf, Pair* splitIn, bool decays) {
    static_assert(sizeof(StereoValue) == sizeof(Pair));
    QuadWork x;
    std::memcpy(&x, in, sizeof x);
    QuadWork noise;
    std::memcpy(&noise, noiseOf, sizeof noise);
    const QuadWork input = inBoundOrZero(x) + noise;
    const QuadWork sq = input * input;
    const QuadWork driven = input * p.in_drive;
    splitIn[0] = finishFrame<AGC_OFF>(w, p, {lowPair(input), lowPair(sq), lowPair(driven)}, decays, false);
    splitIn[1] = finishFrame<AGC_OFF>(w, p, {highPair(input), highPair(sq), highPair(driven)}, decays, false);
}

// At most NOISE_RUN_FRAMES frames; `lost` applies to the first.
template <bool AGC_OFF>
void inputFrames(InputStage& s, const EngineParams& p, const StereoValue* in, Pair* splitIn,
                 int32_t frames, bool decays, bool lost) {
    InputWork w = {Pair{s.inputL, s.inputR},
                   Pair{s.splitInL, s.splitInR},
                   Pair{s.agcMeanSqL, s.agcMeanSqR},
                   s.agcLevel,
                   s.agcGain};
    const Pair* noise = noiseAfter(s.noiseIndex);
    splitIn[0] = inputFrame<AGC_OFF>(w, p, in[0], noise[0], decays, lost);
    int32_t n = 1;
    const int32_t lastPairEnd = frames - 1;  // two frames from n fit while n < frames - 1
    for (; n < lastPairEnd; n += 2) {
        if constexpr (QUAD_IN_ONE_REGISTER) {
            inputTwoFrames<AGC_OFF>(w, p, in + n, noise + n, splitIn + n, decays);
        } else {
            splitIn[n] = inputFrame<AGC_OFF>(w, p, in[n], noise[n], decays, false);
            splitIn[n + 1] = inputFrame<AGC_OFF>(w, p, in[n + 1], noise[n + 1], decays, false);
        }
    }
    for (; n < frames; ++n) splitIn[n] = inputFrame<AGC_OFF>(w, p, in[n], noise[n], decays, false);
    s.noiseIndex = (s.noiseIndex + frames) % NOISE_TABLE_SIZE;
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

void runInputStageFrames(InputStage& s, MemoryWatch& detectorWatch, const EngineParams& p,
                         const StereoValue* in, Pair* splitIn, int32_t frames) {
    const bool agcOff = agcIsOffNow(s, p);
    const AgcDetectorGuard guard = agcDetectorGuard(detectorWatch, p);
    bool lost = guard.lost;
    for (int32_t from = 0; from < frames; from += NOISE_RUN_FRAMES) {
        const int32_t run = frames - from < NOISE_RUN_FRAMES ? frames - from : NOISE_RUN_FRAMES;
        if (agcOff) {
            inputFrames<true>(s, p, in + from, splitIn + from, run, guard.decays, lost);
        } else {
            inputFrames<false>(s, p, in + from, splitIn + from, run, guard.decays, lost);
        }
        lost = false;
    }
}

bool agcIsOff(double agcRelease) {
    const double releaseRate = rateFromFactor(agcRelease);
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

VAMBRIX_ISA_END

}  // namespace vambrix
