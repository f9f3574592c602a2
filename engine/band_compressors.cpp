#include "engine/band_compressors.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace vambrix {

// Defined once, by the baseline compilation: the AVX2 one runs no code at
// load, so that a processor without AVX2 never meets its instructions.
#if !defined(VAMBRIX_ISA_AVX2)
const double COMP_SMOOTH_COEF = std::exp(-120.0 / SAMPLE_RATE);
#endif
VAMBRIX_ISA_BEGIN

namespace {

// Bands 3 to 5 are worked in whole registers (QuadPart): part 0 bands 3
// and 4 (and 5 with AVX), part 1 band 5 twice.
using HighPart = QuadPart;
constexpr int32_t HIGH_PARTS = QUAD_PARTS;

// compGain in its lanes: a part of bands 3 to 5, or bands 1 and 2.
HighPart highGains(const double* gain, int32_t part) {
    HighPart v;
    std::memcpy(&v, __builtin_assume_aligned(gain + 2 + part * 2, 16), sizeof v);
    return v;
}
void keepLowGains(double* gain, Pair v) { std::memcpy(__builtin_assume_aligned(gain, 16), &v, sizeof v); }
void keepHighGains(double* gain, int32_t part, HighPart v) {
    std::memcpy(__builtin_assume_aligned(gain + 2 + part * 2, 16), &v, sizeof v);
}

template <class Lanes>
Lanes lanesOf(double x) {
    return Lanes{} + x;
}

// The band levels of the frame in the lanes the rest works in, with the
// levels of bands 2, 3 and 4 in the lanes each coupling product needs.
struct Levels {
    Pair low;                     // bands 1 and 2
    HighPart high[HIGH_PARTS];    // bands 3, 4, 5 and 5 again
    Pair low23, low34, low44;     // (l2, l3), (l3, l4), (l4, l4)
    HighPart by2[HIGH_PARTS];     // l2 in every lane
    HighPart by43[HIGH_PARTS];    // (l4, l3, l3, l3)
    HighPart by4[HIGH_PARTS];     // l4 in every lane
};

// The levels in the lanes each use needs them, from the roots of the
// stereo bands' sums (bands 2 to 5) and band 1's mean square: in one
// register (wide) or as Pairs, as a QuadWork is held. The types depend on
// WIDE, so that only the way taken is compiled.
template <bool WIDE>
using WideOr = std::conditional_t<WIDE, Levels, Levels>;
template <bool WIDE>
VAMBRIX_LANE_INLINE void spreadLevels(WideOr<WIDE>& l,
                                      const std::conditional_t<WIDE, QuadWork, QuadWork>& sum,
                                      double band1Power) {
    if constexpr (WIDE) {
        const auto stereo = sqrtLanes(sum);
        l.low = sqrtLanes(Pair{band1Power, sum[0]});
        l.high[0] = __builtin_shufflevector(stereo, stereo, 1, 2, 3, 3);
        l.by2[0] = __builtin_shufflevector(stereo, stereo, 0, 0, 0, 0);
        l.by43[0] = __builtin_shufflevector(stereo, stereo, 2, 1, 1, 1);
        l.by4[0] = __builtin_shufflevector(stereo, stereo, 2, 2, 2, 2);
        l.low23 = __builtin_shufflevector(stereo, stereo, 0, 1);
        l.low34 = __builtin_shufflevector(l.high[0], l.high[0], 0, 1);
        l.low44 = __builtin_shufflevector(l.by4[0], l.by4[0], 0, 1);
    } else {
        const Pair l23 = sqrtLanes(sum.low);
        const Pair l45 = sqrtLanes(sum.high);
        l.low = sqrtLanes(Pair{band1Power, sum.low[0]});
        l.low23 = l23;
        l.low34 = __builtin_shufflevector(l23, l45, 1, 2);
        l.low44 = bothLanes<0>(l45);
        l.high[0] = l.low34;
        l.high[1] = bothLanes<1>(l45);
        l.by2[0] = l.by2[1] = bothLanes<0>(l23);
        l.by43[0] = __builtin_shufflevector(l45, l23, 0, 3);
        l.by43[1] = bothLanes<1>(l23);
        l.by4[0] = l.by4[1] = l.low44;
    }
}

// Steps 1 and 2: mean squares, then the levels. Bands 1 and 2 hear the
// current frame, bands 3 to 5 their lines at their detector taps. Band 1's
// level is the root of its one mean square, a stereo band's the root of the
// sum of its two.
Levels measureLevels(BandCompressors& s, const double* band, const LookaheadLines& lines,
                     const BandValues& v) {
    const auto& t = work(v.detectTimeLanes);
    QuadWork power[2];
    for (int32_t side = 0; side < 2; ++side) {
        // A stereo band's sample at its tap.
        const auto at = [&](int32_t channel, int32_t tapped) {
            const BandSamples& slot = slotAtOffset(lines, lines.readAndTaps[1 + tapped]);
            return reinterpret_cast<const double*>(slot.stereo) + (channel - BAND2L);
        };
        // Band 2 of this frame, bands 3 to 5 at their taps.
        const QuadWork x = VAMBRIX_GATHER_LANES(band + BAND2L + side, at(BAND3L + side, 0),
                                                at(BAND4L + side, 1), at(BAND5L + side, 2));
        power[side] = onePole(work(s.detectorPower[side]), x * x, t);
        keep(s.detectorPower[side], power[side]);
    }
    // Band 1's mean square next to the root it goes to.
    const double band1Power = onePole(s.band1Power, band[BAND1] * band[BAND1], v.detectTime[0]);
    s.band1Power = band1Power;
    const QuadWork sum = power[0] + power[1];  // bands 2, 3, 4, 5
    Levels l;
    spreadLevels<QUAD_IN_ONE_REGISTER>(l, sum, band1Power);
    return l;
}

// A level replaced by a candidate that is strictly greater, lane by lane.
template <class Lanes>
Lanes raisedTo(const Lanes& level, const Lanes& candidate) {
    return select(candidate > level, candidate, level);
}

// Hold while the count lasts, then release; a closed gate replaces both.
// The count grows by one while it is at most the hold, and never past the
// largest int32: with the limit L = min(hold + 1, largest int32) that is
// max(count, min(count + 1, L)) for every whole count (a count beyond the
// hold is beyond L - 1 as well, so the max keeps it; one at most the hold
// is below L, so count + 1 is at most L).
template <class Lanes>
auto countHold(Lanes& holdCount, const Lanes& hold, const Lanes& limit) {
    const auto released = holdCount > hold;
    const Lanes plusOne = holdCount + 1.0;
    const Lanes counted = select(plusOne < limit, plusOne, limit);
    holdCount = select(holdCount < counted, counted, holdCount);
    return released;
}

// Where a select is one operation: the gate as a branch and the choice as
// one blend.
struct BlendGate {
    bool closed;
    double release;
};
// Otherwise, without blends: the coefficient bit for bit from a base and a
// flip chosen by the gate (see BandValues::gatedCoefs), two operations a
// lane.
struct FlipGate {
    const BandValues::GatedCoefs* coefs;  // those of the gate's state
};
using Gate = std::conditional_t<SELECT_IS_ONE_OPERATION, BlendGate, FlipGate>;
template <class G>
constexpr bool BLENDS = std::is_same_v<G, BlendGate>;

// A flip gate's state is picked by a branch, never by a conditional move or
// an index: the gate level comes from the end of the frame before, and a
// choice the processor predicts lets this frame's compressors start before
// that frame's output stage is done (the gate changes state rarely). The
// empty statement in the branch keeps GCC from turning it into a select.
template <class G>
G gateOf(const EngineParams& p, double gateLevel) {
    if constexpr (BLENDS<G>) {
        return G{gateLevel < p.bx_threshold_gate, p.bx_release_gate};
    } else {
        const BandValues::GatedCoefs* coefs = p.bands.gatedCoefs;
        if (gateLevel < p.bx_threshold_gate) {
            coefs += 1;
            asm volatile("" : "+r"(coefs));
        }
        return G{coefs};
    }
}
template <class G>
Pair releaseOrHold(PairMask released, const BandValues& v, const G& g) {
    if constexpr (BLENDS<G>) {
        return g.closed ? pairOf(g.release)
                        : select(released, v.releaseLanes.low, pairOf(COMP_HOLD_COEF));
    } else {
        return flipWhere(g.coefs->base.low, released, g.coefs->flipLow);
    }
}
template <class Mask, class G>
HighPart releaseOrHold(Mask released, const BandValues& v, const G& g, int32_t part) {
    if constexpr (BLENDS<G>) {
        return g.closed ? lanesOf<HighPart>(g.release)
                        : select(released, partOf(v.releaseLanes.high, part),
                                 lanesOf<HighPart>(COMP_HOLD_COEF));
    } else {
        const auto& c = *g.coefs;
        return flipWhere(partOf(c.base.high, part), released,
                         part == 0 ? c.flipHigh.low : c.flipHigh.high);
    }
}

// Steps 4 to 7 for bands 1 and 2: the level holds, the coefficient, the
// memory, its smoothing and the gain.
// Step 3, the coupling, of bands 1 and 2.
Pair coupledLowBands(const Levels& l, const BandValues& v) {
    Pair coupled = l.low;
    coupled = raisedTo(coupled, v.couplingLow[0] * l.low23);
    coupled = raisedTo(coupled, v.couplingLow[1] * l.low34);
    coupled = raisedTo(coupled, v.couplingLow[2] * l.low44);
    return coupled;
}

// Step 3, the coupling, of a part of bands 3 to 5.
HighPart coupledHighBands(const Levels& l, const BandValues& v, int32_t part) {
    HighPart coupled = l.high[part];
    coupled = raisedTo(coupled, partOf(v.couplingHigh[0], part) * l.by2[part]);
    coupled = raisedTo(coupled, partOf(v.couplingHigh[1], part) * l.by43[part]);
    // Bands 3 and 4 have no third product (a factor that is not a number,
    // which never raises a level): a part that holds only them skips it.
    if (HIGH_PARTS == 1 || part == 1) {
        coupled = raisedTo(coupled, partOf(v.couplingHigh[2], part) * l.by4[part]);
    }
    return coupled;
}

template <bool Seen>
Pair compressLowBands(BandCompressors& s, const Levels& l, Pair coupled, const BandValues& v,
                      const Gate& gate, CompressorFrame* seen) {

    // Each stage's values put back as soon as they are final.
    TwoStageHoldLanes<Pair> hold = s.levelHold;
    holdFirstStage(hold, coupled, v.levelHoldWindowLanes);
    s.levelHold.holdA = hold.holdA;
    s.levelHold.ageA = hold.ageA;
    holdSecondStage(hold, v.levelHoldWindowLanes);
    s.levelHold.holdB = hold.holdB;
    s.levelHold.ageB = hold.ageB;

    Pair holdCount = s.holdCount.low;
    const PairMask released = countHold(holdCount, v.holdLanes.low, v.holdCountLimitLanes.low);
    Pair coef = releaseOrHold(released, v, gate);
    const Pair before = s.compLevel.low;
    const PairMask attack = hold.holdB > before;
    coef = select(attack, pairOf(COMP_SMOOTH_COEF), coef);
    s.holdCount.low = select(attack, Pair{}, holdCount);

    const Pair threshold = v.thresholdLanes.low;
    Pair level = onePole(before, hold.holdB, coef);
    level = select(level < threshold, threshold, level);
    s.compLevel.low = level;
    const Pair smooth = onePole(s.compLevelSmooth, level, pairOf(COMP_SMOOTH_COEF));
    s.compLevelSmooth = smooth;
    const Pair gain = threshold / smooth;
    keepLowGains(s.compGain, gain);
    if constexpr (Seen) {
        seen->bandLevel.low = l.low;
        seen->coupledLevel.low = coupled;
        seen->releaseCoef.low = coef;
    }
    return gain;
}

// Steps 5 to 7 for a part of bands 3 to 5: the gain average, the
// coefficient, the memory and the gain.
template <bool Seen>
HighPart compressHighBands(BandCompressors& s, const Levels& l, HighPart coupled,
                           const BandValues& v, const Gate& gate, int32_t part,
                           CompressorFrame* seen) {
    const HighPart previousGain = highGains(s.compGain, part);
    const HighPart average =
        onePole(partOf(s.gainAverage, part), previousGain, partOf(v.gainAverageLanes.high, part));
    keepPart(s.gainAverage, part, average);

    HighPart holdCount = partOf(s.holdCount.high, part);
    const auto released = countHold(holdCount, partOf(v.holdLanes.high, part),
                                    partOf(v.holdCountLimitLanes.high, part));
    HighPart coef = releaseOrHold(released, v, gate, part);
    const HighPart before = partOf(s.compLevel.high, part);
    const auto attack = (average > previousGain) | (coupled > before);
    coef = select(attack, lanesOf<HighPart>(COMP_ATTACK_COEF), coef);
    keepPart(s.holdCount.high, part, select(attack, HighPart{}, holdCount));

    const HighPart threshold = partOf(v.thresholdLanes.high, part);
    HighPart level = onePole(before, coupled, coef);
    level = select(level < threshold, threshold, level);
    keepPart(s.compLevel.high, part, level);
    const HighPart gain = threshold / level;
    keepHighGains(s.compGain, part, gain);
    if constexpr (Seen) {
        keepPart(seen->bandLevel.high, part, l.high[part]);
        keepPart(seen->coupledLevel.high, part, coupled);
        keepPart(seen->releaseCoef.high, part, coef);
    }
    return gain;
}

template <bool Seen>
CompressorGains compress(BandCompressors& s, const double* band, const LookaheadLines& lines,
                         const EngineParams& p, double gateLevel, CompressorFrame* seen) {
    const BandValues& v = p.bands;
    const Levels l = measureLevels(s, band, lines, v);
    const Gate gate = gateOf<Gate>(p, gateLevel);
    // The coupling first: the levels' lanes are needed for nothing else.
    const Pair coupledLow = coupledLowBands(l, v);
    HighPart coupledHigh[HIGH_PARTS];
    for (int32_t part = 0; part < HIGH_PARTS; ++part) {
        coupledHigh[part] = coupledHighBands(l, v, part);
    }
    CompressorGains gains;
    gains.low = compressLowBands<Seen>(s, l, coupledLow, v, gate, seen);
    for (int32_t part = 0; part < HIGH_PARTS; ++part) {
        setPart(gains.high, part, compressHighBands<Seen>(s, l, coupledHigh[part], v, gate, part, seen));
    }
    return gains;
}

}  // namespace

CompressorGains runBandCompressors(BandCompressors& s, const double* band,
                                   const LookaheadLines& lines, const EngineParams& p,
                                   double gateLevel) {
    return compress<false>(s, band, lines, p, gateLevel, nullptr);
}

CompressorGains runBandCompressors(BandCompressors& s, const double* band,
                                   const LookaheadLines& lines, const EngineParams& p,
                                   double gateLevel, CompressorFrame& seen) {
    return compress<true>(s, band, lines, p, gateLevel, &seen);
}

CompressorGains compressorGains(const BandCompressors& s) {
    CompressorGains gains;
    const double* g = s.compGain;
    gains.low = Pair{g[0], g[1]};
    gains.high = QuadWork{g[2], g[3], g[4], g[4]};
    return gains;
}

VAMBRIX_ISA_END

}  // namespace vambrix
