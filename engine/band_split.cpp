#include "engine/band_split.h"

#include "engine/dsp_primitives.h"

namespace vambrix {
VAMBRIX_ISA_BEGIN
namespace {

// 15 kHz low-pass: three second-order sections (b0 = b2) and a first-order
// section, together a seventh-order elliptic design with unit DC gain.
struct Lowpass15kCoefs {
    double b0, b1, a1, a2;
};
constexpr Lowpass15kCoefs LOWPASS_15K_SECTIONS[3] = {
    {0.433380126953125, 0.765960693359375, 0.13653564453125, 0.49615478515625},
    {0.76556396484375, 1.11492919921875, 0.816986083984375, 0.829071044921875},
    {0.90740966796875, 1.1953125, 1.05001831054688, 0.9600830078125},
};
constexpr double LOWPASS_15K_FIRST_ORDER_B = 0.333984375;
constexpr double LOWPASS_15K_FIRST_ORDER_A = 0.332000732421875;

// Crossover sections: second-order Butterworth at 44100 Hz; a1 and a2 are
// added as stored.
struct CrossoverCoefs {
    double b0, b1, b2, a1, a2;
};
constexpr CrossoverCoefs LOWPASS_53 = {1.41803175210953e-05, 2.83587723970413e-05,
                                       1.41803175210953e-05, 1.98932106234133,
                                       -0.989377779886127};
constexpr CrossoverCoefs HIGHPASS_92 = {0.990774221718311, -1.98154844157398,
                                        0.990774221718311, 1.98146332427859,
                                        -0.981633558869362};
constexpr CrossoverCoefs LOWPASS_153 = {0.000116989016532898, 0.000233978033065796,
                                        0.000116989016532898, 1.96917421929538,
                                        -0.969642175361514};
constexpr CrossoverCoefs HIGHPASS_260 = {0.974146159365773, -1.94829231873155,
                                         0.974146159365773, 1.94762378744781,
                                         -0.948960851877928};
constexpr CrossoverCoefs LOWPASS_760 = {0.00272047519683838, 0.00544095039367676,
                                        0.00272047519683838, 1.84713382460177,
                                        -0.858015725389123};
constexpr CrossoverCoefs HIGHPASS_1300 = {0.877215446904302, -1.75443089194596,
                                          0.877215446904302, 1.73929759114981,
                                          -0.769564192742109};
constexpr CrossoverCoefs LOWPASS_3900 = {0.0547871151939034, 0.109574230387807,
                                         0.0547871151939034, 1.23751658201218,
                                         -0.456665041856468};
constexpr CrossoverCoefs HIGHPASS_6400 = {0.51706931181252, -1.03413862269372,
                                          0.51706931181252, 0.785455784760416,
                                          -0.282821461558342};

// The crossover's coefficients for bands 2 to 5, one band per lane.
struct CrossoverLanes {
    Quad b0, b1, b2, a1, a2;
};
constexpr CrossoverLanes lanesOf(const CrossoverCoefs& c2, const CrossoverCoefs& c3,
                                 const CrossoverCoefs& c4, const CrossoverCoefs& c5) {
    return {Quad{c2.b0, c3.b0, c4.b0, c5.b0},
            Quad{c2.b1, c3.b1, c4.b1, c5.b1},
            Quad{c2.b2, c3.b2, c4.b2, c5.b2},
            Quad{c2.a1, c3.a1, c4.a1, c5.a1},
            Quad{c2.a2, c3.a2, c4.a2, c5.a2}};
}
constexpr CrossoverLanes BAND_HIGHPASS =
    lanesOf(HIGHPASS_92, HIGHPASS_260, HIGHPASS_1300, HIGHPASS_6400);
// Band 5 has no low-pass: its lane runs band 4's, a stable filter whose
// result is left unused.
constexpr CrossoverLanes BAND_LOWPASS =
    lanesOf(LOWPASS_153, LOWPASS_760, LOWPASS_3900, LOWPASS_3900);
constexpr QuadMask BAND5_LANE = {0, 0, 0, -1};

Pair runLowpass15kSection(Lowpass15kSection& s, const Lowpass15kCoefs& c, Pair u) {
    s.x2 = s.x1;
    s.x1 = s.x0;
    s.x0 = u;
    s.y2 = s.y1;
    s.y1 = s.y0;
    s.y0 = c.b0 * s.x0 + c.b1 * s.x1 + c.b0 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
    return s.y0;
}

Pair runLowpass15kFirstOrder(Lowpass15kFirstOrder& s, Pair u) {
    s.x1 = s.x0;
    s.x0 = u;
    s.y1 = s.y0;
    s.y0 = LOWPASS_15K_FIRST_ORDER_B * s.x0 + LOWPASS_15K_FIRST_ORDER_B * s.x1 +
           LOWPASS_15K_FIRST_ORDER_A * s.y1;
    return s.y0;
}

Pair runLowpass15k(Lowpass15k& s, Pair u) {
    for (int32_t i = 0; i < 3; ++i) u = runLowpass15kSection(s.second[i], LOWPASS_15K_SECTIONS[i], u);
    return runLowpass15kFirstOrder(s.first, u);
}

// The same section for one channel (coefficients of doubles) or for four
// (coefficients of Quads).
template <class V, class Coefs>
V runCrossover(CrossoverSection<V>& s, const Coefs& c, const V& u) {
    s.w2 = s.w1;
    s.w1 = s.w0;
    s.w0 = c.a1 * s.w1 + c.a2 * s.w2 + u;
    return c.b0 * s.w0 + c.b1 * s.w1 + c.b2 * s.w2;
}

// The crossover's lanes as a stage works on them (QuadWork): with AVX the
// coefficients and the state taken into 256-bit registers and the state put
// back at the end; otherwise the Quads in place.
#if defined(__AVX__)
struct CrossoverWork {
    QuadWork b0, b1, b2, a1, a2;
};
CrossoverWork work(const CrossoverLanes& c) {
    return {work(c.b0), work(c.b1), work(c.b2), work(c.a1), work(c.a2)};
}
CrossoverSection<QuadWork> work(CrossoverSection<Quad>& s) {
    return {work(s.w0), work(s.w1), work(s.w2)};
}
void keep(CrossoverSection<Quad>& s, const CrossoverSection<QuadWork>& w) {
    keep(s.w0, w.w0);
    keep(s.w1, w.w1);
    keep(s.w2, w.w2);
}
#else
const CrossoverLanes& work(const CrossoverLanes& c) { return c; }
CrossoverSection<Quad>& work(CrossoverSection<Quad>& s) { return s; }
void keep(CrossoverSection<Quad>&, const CrossoverSection<Quad>&) {}
#endif

// Bands 2 to 5 of one side: high-pass, then low-pass but for band 5.
QuadWork splitSide(CrossoverSection<Quad>& highpass, CrossoverSection<Quad>& lowpass,
                   const QuadWork& in) {
    auto&& h = work(highpass);
    auto&& l = work(lowpass);
    const QuadWork high = runCrossover(h, work(BAND_HIGHPASS), in);
    const QuadWork out = select(work(BAND5_LANE), high, runCrossover(l, work(BAND_LOWPASS), high));
    keep(highpass, h);
    keep(lowpass, l);
    return out;
}

// Each stereo band's left and right inputs with its width w, as a mid/side
// scaling of the band input: (sum + difference w) / 2 and (sum -
// difference w) / 2.
void splitBands(BandSplit& s, const EngineParams& p, double inL, double inR, double* band) {
    const double sum = inL + inR;
    const double difference = inL - inR;

    band[BAND1] = runCrossover(s.band1Lowpass, LOWPASS_53, sum / 2);

    const QuadWork width = work(Quad{p.stereo_b2, p.stereo_b3, p.stereo_b4, p.stereo_b5});
    const QuadWork side = difference * width;
    const QuadWork left = splitSide(s.bandHighpass[0], s.bandLowpass[0], (sum + side) / 2);
    const QuadWork right = splitSide(s.bandHighpass[1], s.bandLowpass[1], (sum - side) / 2);
    for (int32_t k = 0; k < 4; ++k) {
        band[BAND2L + 2 * k] = laneOf(left, k);
        band[BAND2R + 2 * k] = laneOf(right, k);
    }
}

}  // namespace

void runBandSplit(BandSplit& s, const EngineParams& p, double& splitInL, double& splitInR,
                  double* band) {
    if (p.StFilter > LOWPASS_15K_ON_ABOVE) {
        const Pair out = runLowpass15k(s.lowpass15k, Pair{splitInL, splitInR});
        splitInL = out[0];
        splitInR = out[1];
    }
    splitBands(s, p, splitInL, splitInR, band);
}

void runBandSplit(BandSplit& s, const EngineParams& p, double& splitInL, double& splitInR) {
    runBandSplit(s, p, splitInL, splitInR, s.band);
}

VAMBRIX_ISA_END

}  // namespace vambrix
