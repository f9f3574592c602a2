#include "engine/band_limiters.h"

#include <cmath>

namespace vambrix {
VAMBRIX_ISA_BEGIN
namespace {

// The constants of the rings and the limiters, read whole (see opaque):
// the ages' step, and the windows and smoothing coefficients of bands 2
// and 3, then 4 and 5, each band's in its left and right lanes. Bands 2 to
// 4 detect the newest ring entry, band 5 a slot 22 ahead of the read
// position, so their look-aheads are 87 and 22 frames.
struct LimiterConstants {
    Quad one;
    Quad windows[2], smoothCoefs[2];
    Int4 slotStep, lastSlot, ringBytes;
};
constexpr double W = LIMITER_WINDOW, W5 = BAND5_LIMITER_WINDOW;
constexpr double C = LIMITER_SMOOTH_COEF, C5 = BAND5_LIMITER_SMOOTH_COEF;
constexpr LimiterConstants LIMITER_CONSTANTS = {
    Quad{1.0, 1.0, 1.0, 1.0},
    {Quad{W, W, W, W}, Quad{W, W, W5, W5}},
    {Quad{C, C, C, C}, Quad{C, C, C5, C5}},
    Int4{} + LIMITER_SLOT_BYTES,
    Int4{} + (LIMITER_RING_LENGTH - 1) * LIMITER_SLOT_BYTES,
    Int4{} + LIMITER_RING_LENGTH * LIMITER_SLOT_BYTES,
};

// The offsets are never negative: taken as unsigned, they need no sign
// extension to address the ring.
BandSamples& slotAt(BandLimiters& s, int32_t offset) {
    return *reinterpret_cast<BandSamples*>(reinterpret_cast<char*>(s.ring) +
                                           static_cast<uint32_t>(offset));
}

// Each position one slot on, wrapped once into the ring.
void advanceRingPositions(BandLimiters& s, const LimiterConstants& k) {
    const Int4 next = s.at + k.slotStep;
    s.at = next - ((next > k.lastSlot) & k.ringBytes);
}

// The compressor gains of bands 2 and 3, then 4 and 5, each twice.
void stereoGains(const CompressorGains& gains, QuadWork stereo[2]) {
    eachTwice(gains.low, gains.high, stereo);
}

// The gained, delayed samples into the newest slot; gives bands 2 to 5 as
// written.
void writeRings(BandSamples& slot, QuadWork written[2], const LookaheadLines& lines,
                const CompressorGains& gains) {
    const BandSamples& delayed = delayedSamples(lines);
    QuadWork gain[2];
    stereoGains(gains, gain);
    slot.band1 = gains.low[0] * delayed.band1;
    for (int32_t k = 0; k < 2; ++k) {
        written[k] = gain[k] * work(delayed.stereo[k]);
        keep(slot.stereo[k], written[k]);
    }
}

// What the limiters of bands 4 and 5 detect: band 4 its newest entries,
// band 5 its entries at its detector slot.
QuadWork detectedBands45(const QuadWork& newest, const Quad& band5) {
    return lowThenHigh(newest, work(band5));
}

// Beyond the knee, or not a number.
[[gnu::cold, gnu::noinline]] double clipBeyondKnee(double x, const BandValues& v) {
    const double threshold = v.limiterThreshold[0];
    if (x >= v.band1ClipKnee) return threshold;
    if (x <= -v.band1ClipKnee) return -threshold;
    return x;  // not a number: left for the output check to catch
}

// The knee and the cubic's factor come with the parameters.
double softClip(double x, const BandValues& v) {
    if (std::fabs(x) < v.band1ClipKnee) [[likely]] return x - v.band1ClipCubic * x * x * x;
    return clipBeyondKnee(x, v);
}

// On a copy of the limiters' state in working lanes, part by part (with
// AVX all four lanes at once, otherwise each Pair by value: on the Quads,
// GCC leaves some of the results in memory it never reads), each value of
// the state put back as soon as it is final; gives the gains.
[[gnu::always_inline]] inline QuadWork limitBands(PeakLimiters& state, const QuadWork& detected,
                                                  const QuadWork& t, const QuadWork& window,
                                                  const QuadWork& c, const QuadWork& one) {
    QuadWork gain;
    for (int32_t h = 0; h < QUAD_PARTS; ++h) {
        TwoStageHoldLanes<QuadPart> peak = {partOf(state.peak.holdA, h), partOf(state.peak.holdB, h),
                                            partOf(state.peak.ageA, h), partOf(state.peak.ageB, h)};
        const QuadPart threshold = partOf(t, h);
        holdFirstStage(peak, absLanes(partOf(detected, h)), partOf(window, h), partOf(one, h));
        floorFirstStage(peak, threshold);
        keepPart(state.peak.holdA, h, peak.holdA);
        keepPart(state.peak.ageA, h, peak.ageA);
        holdSecondStage(peak, partOf(window, h), partOf(one, h));
        keepPart(state.peak.holdB, h, peak.holdB);
        keepPart(state.peak.ageB, h, peak.ageB);
        const QuadPart smoothA = onePole(partOf(state.smoothA, h), peak.holdB, partOf(c, h));
        keepPart(state.smoothA, h, smoothA);
        const QuadPart smoothB = onePole(partOf(state.smoothB, h), smoothA, partOf(c, h));
        keepPart(state.smoothB, h, smoothB);
        setPart(gain, h, threshold / smoothB);
    }
    return gain;
}

// The band mix as it stands, band 1's term first, and the next two bands'
// terms (of bands 2 and 3, or 4 and 5) taken into it: each term is switch x
// mix level x limiter gain x sample, in that order, and bands 2 and 4 are
// subtracted, so the sum runs band 1 - band 2 + band 3 - band 4 + band 5.
Pair mixedWith(Pair mix, const Quad& levels, const QuadWork& limiterGain, const Quad& samples) {
    const QuadWork terms = work(levels) * limiterGain * work(samples);
    return mix - lowPair(terms) + highPair(terms);
}

}  // namespace

StereoValue runBandLimiters(BandLimiters& s, const LookaheadLines& lines,
                            const CompressorGains& gains, const EngineParams& p,
                            const BandMixLevels& levels) {
    const LimiterConstants& k = opaque(LIMITER_CONSTANTS);
    advanceRingPositions(s, k);
    const Int4 at = s.at;
    QuadWork written[2];
    writeRings(slotAt(s, at[0]), written, lines, gains);
    // The oldest slot is the next frame's to write: band 1's clipped sample
    // goes to the mix alone.
    const BandSamples& oldest = slotAt(s, at[1]);
    const double band1 = softClip(oldest.band1, p.bands);
    const BandSamples& band5 = slotAt(s, at[2]);
    const QuadWork detected[2] = {written[0], detectedBands45(written[1], band5.stereo[1])};
    Pair mix = pairOf(levels.band1 * band1);
    for (int32_t h = 0; h < 2; ++h) {
        const QuadWork limiterGain =
            limitBands(s.limiter[h], detected[h], work(p.bands.limiterThresholdPairs[h]),
                       work(k.windows[h]), work(k.smoothCoefs[h]), work(k.one));
        mix = mixedWith(mix, levels.stereo[h], limiterGain, oldest.stereo[h]);
    }
    return {mix[0], mix[1]};
}

StereoValue runBandLimiters(BandLimiters& s, const LookaheadLines& lines,
                            const BandCompressors& comp, const EngineParams& p) {
    return runBandLimiters(s, lines, compressorGains(comp), p, bandMixLevels(p));
}

// The products in the order of the mix's terms: switch x mix level first.
BandMixLevels bandMixLevels(const EngineParams& p) {
    const double b2 = p.OutSwitchB2 * p.b2_output_mix, b3 = p.OutSwitchB3 * p.b3_output_mix;
    const double b4 = p.OutSwitchB4 * p.b4_output_mix, b5 = p.OutSwitchB5 * p.b5_output_mix;
    return {p.OutSwitchB1 * p.b1_output_mix, {Quad{b2, b2, b3, b3}, Quad{b4, b4, b5, b5}}};
}

double ringEntry(const BandLimiters& s, int32_t channel, int32_t pos) {
    return sampleOf(s.ring[pos], channel);
}

LimiterChannel limiterChannel(const BandLimiters& s, const EngineParams& p, int32_t channel) {
    const int32_t h = (channel - 1) / 4, lane = (channel - 1) % 4;
    const PeakLimiters& l = s.limiter[h];
    return {l.peak.holdA[lane], l.peak.holdB[lane],
            p.bands.limiterThresholdPairs[h][lane] / l.smoothB[lane]};
}

VAMBRIX_ISA_END

}  // namespace vambrix
