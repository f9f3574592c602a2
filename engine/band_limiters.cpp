#include "engine/band_limiters.h"

#include <cmath>

namespace vambrix {
VAMBRIX_ISA_BEGIN
namespace {

// Bands 2 to 4 detect the newest ring entry, band 5 a slot 22 ahead of the
// read position, so their look-aheads are 87 and 22 frames.
constexpr QuadMask BAND5_LANE = {0, 0, 0, -1};
constexpr Quad LIMITER_WINDOWS = {LIMITER_WINDOW, LIMITER_WINDOW, LIMITER_WINDOW,
                                  BAND5_LIMITER_WINDOW};
constexpr Quad LIMITER_SMOOTH_COEFS = {LIMITER_SMOOTH_COEF, LIMITER_SMOOTH_COEF,
                                       LIMITER_SMOOTH_COEF, BAND5_LIMITER_SMOOTH_COEF};

void advanceRingPositions(BandLimiters& s) {
    s.limiterWritePos = advanceRingPos(s.limiterWritePos, LIMITER_RING_LENGTH);
    s.limiterReadPos = advanceRingPos(s.limiterWritePos, LIMITER_RING_LENGTH);
    s.band5DetectPos = ringPosAhead(s.limiterReadPos, BAND5_DETECT_OFFSET, LIMITER_RING_LENGTH);
}

// The delayed samples of bands 2 to 5 on one side (0 left, 1 right).
QuadWork delayedSide(const LookaheadLines& lines, int32_t side) {
    return QuadWork{delayedSample(lines, BAND2L + side), delayedSample(lines, BAND3L + side),
                    delayedSample(lines, BAND4L + side), delayedSample(lines, BAND5L + side)};
}

void writeRings(BandLimiters& s, const LookaheadLines& lines, const BandCompressors& comp) {
    LimiterSlot& slot = s.ring[s.limiterWritePos];
    const QuadWork gain = {comp.compGain[1], comp.compGain[2], comp.compGain[3], comp.compGain[4]};
    slot.band1 = comp.compGain[0] * delayedSample(lines, BAND1);
    keep(slot.left, gain * delayedSide(lines, 0));
    keep(slot.right, gain * delayedSide(lines, 1));
}

// The knee and the cubic's factor come with the parameters.
double softClip(double x, const BandValues& v) {
    const double threshold = v.limiterThreshold[0];
    if (std::fabs(x) < v.band1ClipKnee) return x - v.band1ClipCubic * x * x * x;
    if (x >= v.band1ClipKnee) return threshold;
    if (x <= -v.band1ClipKnee) return -threshold;
    return x;  // not a number: left for the output check to catch
}

// On a copy of the limiter's state in working lanes, put back at the end.
void limitSide(PeakLimiters& state, const Quad& newest, const Quad& band5Detected,
               const Quad& threshold) {
    const QuadWork t = work(threshold);
    const QuadWork magnitude =
        absLanes(select(work(BAND5_LANE), work(band5Detected), work(newest)));
    TwoStageHoldLanes<QuadWork> peak = {work(state.peak.holdA), work(state.peak.holdB),
                                        work(state.peak.ageA), work(state.peak.ageB)};
    updatePeakHold(peak, magnitude, work(LIMITER_WINDOWS), t);
    const QuadWork c = work(LIMITER_SMOOTH_COEFS);
    const QuadWork smoothA = onePole(work(state.smoothA), peak.holdB, c);
    const QuadWork smoothB = onePole(work(state.smoothB), smoothA, c);
    keep(state.peak.holdA, peak.holdA);
    keep(state.peak.holdB, peak.holdB);
    keep(state.peak.ageA, peak.ageA);
    keep(state.peak.ageB, peak.ageB);
    keep(state.smoothA, smoothA);
    keep(state.smoothB, smoothB);
    keep(state.limiterGain, t / smoothB);
}

}  // namespace

void runBandLimiters(BandLimiters& s, const LookaheadLines& lines, const BandCompressors& comp,
                     const EngineParams& p) {
    advanceRingPositions(s);
    writeRings(s, lines, comp);
    double& band1 = s.ring[s.limiterReadPos].band1;
    band1 = softClip(band1, p.bands);
    const Quad& threshold = p.bands.limiterThresholdLanes;
    const LimiterSlot& newest = s.ring[s.limiterWritePos];
    const LimiterSlot& band5 = s.ring[s.band5DetectPos];
    limitSide(s.limiter[0], newest.left, band5.left, threshold);
    limitSide(s.limiter[1], newest.right, band5.right, threshold);
}

// Each term is switch x mix level x limiter gain x sample, in that order;
// bands 2 and 4 are subtracted.
void mixBands(BandLimiters& s, const EngineParams& p) {
    const LimiterSlot& slot = s.ring[s.limiterReadPos];
    const double band1Term = p.OutSwitchB1 * p.b1_output_mix * slot.band1;
    const QuadWork switchMix = {p.OutSwitchB2 * p.b2_output_mix, p.OutSwitchB3 * p.b3_output_mix,
                                p.OutSwitchB4 * p.b4_output_mix, p.OutSwitchB5 * p.b5_output_mix};
    const QuadWork left = switchMix * work(s.limiter[0].limiterGain) * work(slot.left);
    const QuadWork right = switchMix * work(s.limiter[1].limiterGain) * work(slot.right);
    // Each band's left and right term side by side.
#if defined(__AVX__)
    const Pair terms[4] = {__builtin_shufflevector(left, right, 0, 4),
                           __builtin_shufflevector(left, right, 1, 5),
                           __builtin_shufflevector(left, right, 2, 6),
                           __builtin_shufflevector(left, right, 3, 7)};
#else
    const Pair terms[4] = {Pair{left[0], right[0]}, Pair{left[1], right[1]},
                           Pair{left[2], right[2]}, Pair{left[3], right[3]}};
#endif
    const Pair mix = pairOf(band1Term) - terms[0] + terms[1] - terms[2] + terms[3];
    s.bandMixL = mix[0];
    s.bandMixR = mix[1];
}

double ringEntry(const BandLimiters& s, int32_t channel, int32_t pos) {
    const LimiterSlot& slot = s.ring[pos];
    if (channel == BAND1) return slot.band1;
    const int32_t band = (channel - 1) / 2;
    return (channel - 1) % 2 == 0 ? slot.left[band] : slot.right[band];
}

LimiterChannel limiterChannel(const BandLimiters& s, int32_t channel) {
    const PeakLimiters& l = s.limiter[(channel - 1) % 2];
    const int32_t band = (channel - 1) / 2;
    return {l.peak.holdA[band], l.peak.holdB[band], l.limiterGain[band]};
}

VAMBRIX_ISA_END

}  // namespace vambrix
