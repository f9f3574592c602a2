#include "engine/band_limiters.h"

#include <cmath>

namespace vambrix {
namespace {

void advanceRingPositions(BandLimiters& s) {
    s.limiterWritePos = advanceRingPos(s.limiterWritePos, LIMITER_RING_LENGTH);
    s.limiterReadPos = advanceRingPos(s.limiterWritePos, LIMITER_RING_LENGTH);
    s.band5DetectPos = ringPosAhead(s.limiterReadPos, BAND5_DETECT_OFFSET, LIMITER_RING_LENGTH);
}

int32_t bandOfChannel(int32_t channel) { return (channel + 1) / 2; }  // 0 for band 1

void writeRings(BandLimiters& s, const LookaheadLines& lines, const BandCompressors& comp) {
    for (int32_t ch = 0; ch < BAND_CHANNELS; ++ch) {
        const double gain = comp.compGain[bandOfChannel(ch)];
        s.limiterRing[ch][s.limiterWritePos] = gain * delayedSample(lines, ch);
    }
}

double softClip(double x, double threshold) {
    if (std::fabs(x) < CLIP_KNEE * threshold) {
        const double k = CLIP_CUBIC_NUMERATOR / (CLIP_CUBIC_DENOMINATOR * threshold * threshold);
        return x - k * x * x * x;
    }
    if (x >= CLIP_KNEE * threshold) return threshold;
    if (x <= -CLIP_KNEE * threshold) return -threshold;
    return x;  // not a number: left for the output check to catch
}

struct LimiterSettings {
    double threshold;
    int32_t window;
    double smoothCoef;
};

LimiterSettings limiterSettings(const EngineParams& p, int32_t band) {
    const double threshold = p.bands.limiterThreshold[band];
    if (band == 4) return {threshold, BAND5_LIMITER_WINDOW, BAND5_LIMITER_SMOOTH_COEF};
    return {threshold, LIMITER_WINDOW, LIMITER_SMOOTH_COEF};
}

void smoothLimiterGain(PeakLimiter& lim, const LimiterSettings& set) {
    lim.smoothA = onePole(lim.smoothA, lim.peak.holdB, set.smoothCoef);
    lim.smoothB = onePole(lim.smoothB, lim.smoothA, set.smoothCoef);
    lim.limiterGain = set.threshold / lim.smoothB;
}

// Bands 2 to 4 detect the newest ring entry, band 5 a slot 22 ahead of the
// read position, so their look-aheads are 87 and 22 frames.
void limitBand(BandLimiters& s, const EngineParams& p, int32_t band) {
    const LimiterSettings set = limiterSettings(p, band);
    const int32_t detectPos = band == 4 ? s.band5DetectPos : s.limiterWritePos;
    const int32_t left = 2 * band - 1;
    for (int32_t ch = left; ch <= left + 1; ++ch) {
        const double magnitude = std::fabs(s.limiterRing[ch][detectPos]);
        updatePeakHold(s.limiter[ch - 1].peak, magnitude, set.window, set.threshold);
    }
    for (int32_t ch = left; ch <= left + 1; ++ch) smoothLimiterGain(s.limiter[ch - 1], set);
}

double mixTerm(double switchValue, double mixLevel, double gain, double sample) {
    return switchValue * mixLevel * gain * sample;
}

}  // namespace

void runBandLimiters(BandLimiters& s, const LookaheadLines& lines, const BandCompressors& comp,
                     const EngineParams& p) {
    advanceRingPositions(s);
    writeRings(s, lines, comp);
    double& band1 = s.limiterRing[BAND1][s.limiterReadPos];
    band1 = softClip(band1, p.bands.limiterThreshold[0]);
    for (int32_t band = 1; band < BANDS; ++band) limitBand(s, p, band);
}

void mixBands(BandLimiters& s, const EngineParams& p) {
    const int32_t r = s.limiterReadPos;
    const double b1 = s.limiterRing[BAND1][r];
    const double band1Term = p.OutSwitchB1 * p.b1_output_mix * b1;
    const auto channelMix = [&](int32_t side) {
        const auto term = [&](double sw, double mix, int32_t ch) {
            return mixTerm(sw, mix, s.limiter[ch - 1].limiterGain, s.limiterRing[ch][r]);
        };
        return band1Term - term(p.OutSwitchB2, p.b2_output_mix, BAND2L + side) +
               term(p.OutSwitchB3, p.b3_output_mix, BAND3L + side) -
               term(p.OutSwitchB4, p.b4_output_mix, BAND4L + side) +
               term(p.OutSwitchB5, p.b5_output_mix, BAND5L + side);
    };
    s.bandMixL = channelMix(0);
    s.bandMixR = channelMix(1);
}

}  // namespace vambrix
