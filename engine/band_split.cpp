#include "engine/band_split.h"

#include <cstring>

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

// The crossover's coefficients for bands 2 to 5, two bands of left and right
// in four lanes.
struct CrossoverLanes {
    Quad b0, b1, b2, a1, a2;
};
constexpr CrossoverLanes lanesOf(const CrossoverCoefs& first, const CrossoverCoefs& second) {
    return {Quad{first.b0, first.b0, second.b0, second.b0},
            Quad{first.b1, first.b1, second.b1, second.b1},
            Quad{first.b2, first.b2, second.b2, second.b2},
            Quad{first.a1, first.a1, second.a1, second.a1},
            Quad{first.a2, first.a2, second.a2, second.a2}};
}
constexpr CrossoverLanes HIGHPASS_BANDS_2_3 = lanesOf(HIGHPASS_92, HIGHPASS_260);
constexpr CrossoverLanes HIGHPASS_BANDS_4_5 = lanesOf(HIGHPASS_1300, HIGHPASS_6400);
constexpr CrossoverLanes LOWPASS_BANDS_2_3 = lanesOf(LOWPASS_153, LOWPASS_760);
// Band 5 has no low-pass: its lanes run band 1's.
constexpr CrossoverLanes LOWPASS_BANDS_4_1 = lanesOf(LOWPASS_3900, LOWPASS_53);

// The coefficients of a run, read through a pointer the compiler cannot see
// through: each is then taken whole from memory where it is used, rather
// than copied across lanes, kept in a register or put aside on the stack.
template <class T>
const T& unseen(const T& constants) {
    const T* p = &constants;
    asm("" : "+r"(p));
    return *p;
}

struct CrossoverConstants {
    CrossoverLanes highpass[2], lowpass[2];
    Quad oneOneHalfHalf;
};
constexpr CrossoverConstants CROSSOVER = {{HIGHPASS_BANDS_2_3, HIGHPASS_BANDS_4_5},
                                          {LOWPASS_BANDS_2_3, LOWPASS_BANDS_4_1},
                                          Quad{1.0, 1.0, 0.5, 0.5}};

// The low-pass's coefficients in both lanes.
struct LowpassConstants {
    Pair b0[3], b1[3], a1[3], a2[3];
    Pair firstB, firstA;
};
constexpr LowpassConstants lowpassConstants() {
    LowpassConstants k{};
    for (int32_t i = 0; i < 3; ++i) {
        const Lowpass15kCoefs& c = LOWPASS_15K_SECTIONS[i];
        k.b0[i] = Pair{c.b0, c.b0};
        k.b1[i] = Pair{c.b1, c.b1};
        k.a1[i] = Pair{c.a1, c.a1};
        k.a2[i] = Pair{c.a2, c.a2};
    }
    k.firstB = Pair{LOWPASS_15K_FIRST_ORDER_B, LOWPASS_15K_FIRST_ORDER_B};
    k.firstA = Pair{LOWPASS_15K_FIRST_ORDER_A, LOWPASS_15K_FIRST_ORDER_A};
    return k;
}
constexpr LowpassConstants LOWPASS_15K = lowpassConstants();

// The low-pass's memories as a run carries them, in registers: each
// stream's value in one frame.
struct LowpassValues {
    Pair in, out[3], last;
};

// One frame of the low-pass: `newer` holds the values of the frame before,
// `older` those of the frame before that, and receives this frame's.
VAMBRIX_LANE_INLINE Pair runLowpass15k(LowpassValues& older, const LowpassValues& newer, Pair u,
                                       const LowpassConstants& k) {
    Pair x1 = newer.in, x2 = older.in;
    older.in = u;
    for (int32_t i = 0; i < 3; ++i) {
        const Pair y1 = newer.out[i], y2 = older.out[i];
        u = k.b0[i] * u + k.b1[i] * x1 + k.b0[i] * x2 - k.a1[i] * y1 - k.a2[i] * y2;
        older.out[i] = u;
        x1 = y1;
        x2 = y2;
    }
    u = k.firstB * u + k.firstB * x1 + k.firstA * newer.last;
    older.last = u;
    return u;
}

// The low-pass in place over the frames of a run, two frames a step so that
// the values trade places without moves.
void runLowpass15k(Lowpass15k& s, Pair* in, int32_t frames) {
    LowpassValues a = {s.in[1], {s.out[0][1], s.out[1][1], s.out[2][1]}, s.last};
    LowpassValues b = {s.in[0], {s.out[0][0], s.out[1][0], s.out[2][0]}, s.last};
    const LowpassConstants& k = unseen(LOWPASS_15K);
    int32_t n = 0;
    for (; n + 2 <= frames; n += 2) {
        in[n] = runLowpass15k(a, b, in[n], k);
        in[n + 1] = runLowpass15k(b, a, in[n + 1], k);
    }
    const bool odd = n < frames;
    if (odd) in[n] = runLowpass15k(a, b, in[n], k);
    const LowpassValues& latest = odd ? a : b;
    const LowpassValues& before = odd ? b : a;
    s.in[0] = latest.in;
    s.in[1] = before.in;
    for (int32_t i = 0; i < 3; ++i) {
        s.out[i][0] = latest.out[i];
        s.out[i][1] = before.out[i];
    }
    s.last = latest.last;
}

// One crossover section: w1 and w2 are its intermediate values of the two
// frames before, w0 receives this frame's, and the output is b0 w0 + b1 w1 +
// b2 w2. In every section b2 = b0, and w2 is w0 of two frames before, so
// that the b2 term is the b0 term of that frame: each frame keeps its b0
// terms (term0) and adds the one of two frames before (term2) where the
// product was.
constexpr bool b2IsB0(const CrossoverCoefs& c) { return c.b2 == c.b0; }
static_assert(b2IsB0(LOWPASS_53) && b2IsB0(HIGHPASS_92) && b2IsB0(LOWPASS_153) &&
              b2IsB0(HIGHPASS_260) && b2IsB0(LOWPASS_760) && b2IsB0(HIGHPASS_1300) &&
              b2IsB0(LOWPASS_3900) && b2IsB0(HIGHPASS_6400));

// The crossover runs in one of two ways, as lanes.h says a QuadWork is
// held: in one register (wide: the values of the two frames before kept in
// registers through a run), or as two Pairs (paired: on the memories in
// place).
//
// The crossover's lanes as the wide way works on them.
struct CrossoverWork {
    QuadWork b0, b1, a1, a2;
};
CrossoverWork work(const CrossoverLanes& c) {
    return {work(c.b0), work(c.b1), work(c.a1), work(c.a2)};
}
// The crossover's outputs to the nine band samples: band 1 from lane 2 of
// the low-pass of band 4 and band 1, the low-pass of bands 2 to 4 and the
// high-pass of band 5.
VAMBRIX_LANE_INLINE void putBandsWide(double* band, QuadWork low23, QuadWork low41,
                                      QuadWork high45) {
    band[BAND1] = low41[2];
    const QuadWork low4high5 = lowThenHigh(low41, high45);
    std::memcpy(band + BAND2L, &low23, sizeof low23);
    std::memcpy(band + BAND4L, &low4high5, sizeof low4high5);
}
VAMBRIX_LANE_INLINE void putBandsPaired(double* band, const Quad& low23, const Quad& low41,
                                        const Quad& high45) {
    band[BAND1] = low41.high[0];
    std::memcpy(band + BAND2L, &low23.low, sizeof(Pair));
    std::memcpy(band + BAND3L, &low23.high, sizeof(Pair));
    std::memcpy(band + BAND4L, &low41.low, sizeof(Pair));
    std::memcpy(band + BAND5L, &high45.high, sizeof(Pair));
}

// The wide way: each stereo band's left and right inputs with its width w, as a mid/side
// scaling of the band input: (sum + difference w) / 2 and (sum - difference
// w) / 2, in lanes with each band's left and right side by side (bands 2
// and 3 in `bands23`, 4 and 5 in `bands45`); the sum in every lane of
// `sums`. The widths are those of bands 2, 4, 3 and 5, so that the left
// lanes and the right lanes unpacked give bands 2 and 3 and bands 4 and 5.
struct WideBandInputs {
    QuadWork sums, bands23, bands45;
};
struct WideStereoWidths {
    QuadWork width;
};
[[maybe_unused]] VAMBRIX_LANE_INLINE WideStereoWidths wideStereoWidths(const EngineParams& p) {
    return {work(Quad{p.stereo_b2, p.stereo_b4, p.stereo_b3, p.stereo_b5})};
}
VAMBRIX_LANE_INLINE WideBandInputs bandInputs(const WideStereoWidths& w, Pair in) {
    const double inL = in[0], inR = in[1];
    const double sum = inL + inR;
    const double difference = inL - inR;
    const QuadWork sums = {sum, sum, sum, sum};
    const QuadWork side = difference * w.width;
    const QuadWork left = (sums + side) / 2;
    const QuadWork right = (sums - side) / 2;
    return {sums, evenLanes(left, right), oddLanes(left, right)};
}
// The input of the low-pass of band 4 and band 1: band 4's high-pass output
// times 1 (the same value), band 1's input sum / 2.
VAMBRIX_LANE_INLINE QuadWork lowpass41Input(QuadWork high45, const WideBandInputs& u,
                                            const CrossoverConstants& k) {
    return lowThenHigh(high45, u.sums) * work(k.oneOneHalfHalf);
}

// The paired way: band 1's input, sum / 2, in every lane of `band1`, and each stereo band's
// left and right inputs with its width w, as a mid/side scaling of the band
// input: (sum + difference w) / 2 and (sum - difference w) / 2, in lanes
// with each band's left and right side by side (bands 2 and 3 in `bands23`,
// 4 and 5 in `bands45`). The widths come as w and -w of each band side by
// side: a right input is taken as (sum + difference (-w)) / 2, with no
// unpacking. That is the value of (sum - difference w) / 2 (x - y is x +
// (-y), and difference (-w) is -(difference w), zeros and infinities
// included) but for the sign of a result that is not a number, which no
// output can show: such a value stays in its band's filters, so that the
// band's samples reach the output not a number (the frame is dropped and
// the chain starts again from its values at load), and no step on the way
// reads its sign.
struct PairedBandInputs {
    Quad band1, bands23, bands45;
};
struct PairedStereoWidths {
    Quad bands23, bands45;
};
[[maybe_unused]] VAMBRIX_LANE_INLINE PairedStereoWidths pairedStereoWidths(const EngineParams& p) {
    return {Quad{p.stereo_b2, -p.stereo_b2, p.stereo_b3, -p.stereo_b3},
            Quad{p.stereo_b4, -p.stereo_b4, p.stereo_b5, -p.stereo_b5}};
}
VAMBRIX_LANE_INLINE PairedBandInputs bandInputs(const PairedStereoWidths& w, Pair in) {
    // Left in both lanes and right in both: the sum and the difference in
    // both lanes at once.
    const Pair lefts = __builtin_shufflevector(in, in, 0, 0);
    const Pair rights = __builtin_shufflevector(in, in, 1, 1);
    const Quad sums = {lefts + rights, lefts + rights};
    const Quad differences = {lefts - rights, lefts - rights};
    return {sums / 2, (sums + differences * w.bands23) / 2, (sums + differences * w.bands45) / 2};
}
// The input of the low-pass of band 4 and band 1: band 4's high-pass output
// and band 1's input.
VAMBRIX_LANE_INLINE Quad lowpass41Input(const Quad& high45, const PairedBandInputs& u,
                                        const CrossoverConstants&) {
    return lowThenHigh(high45, u.band1);
}

// One section on the memories in place.
VAMBRIX_LANE_INLINE Quad section(Quad& w0, Quad& term0, const Quad& w1, const Quad& w2,
                                 const Quad& term2, const CrossoverLanes& c, const Quad& u) {
    w0 = c.a1 * w1 + c.a2 * w2 + u;
    term0 = c.b0 * w0;
    return term0 + c.b1 * w1 + term2;
}

// The low-pass of band 4 runs on band 4's high-pass output, that of band 1
// on band 1's input.
[[maybe_unused]] VAMBRIX_LANE_INLINE void splitBands(
    const CrossoverFrame& before2, const CrossoverFrame& before1, CrossoverFrame& now,
    const PairedStereoWidths& width, Pair in, double* band, const CrossoverConstants& k) {
    const PairedBandInputs u = bandInputs(width, in);
    const Quad high23 = section(now.highpass[0], now.highpassTerm[0], before1.highpass[0],
                                before2.highpass[0], before2.highpassTerm[0], k.highpass[0],
                                u.bands23);
    const Quad high45 = section(now.highpass[1], now.highpassTerm[1], before1.highpass[1],
                                before2.highpass[1], before2.highpassTerm[1], k.highpass[1],
                                u.bands45);
    const Quad low23 = section(now.lowpass[0], now.lowpassTerm[0], before1.lowpass[0],
                               before2.lowpass[0], before2.lowpassTerm[0], k.lowpass[0], high23);
    const Quad low41 = section(now.lowpass[1], now.lowpassTerm[1], before1.lowpass[1],
                               before2.lowpass[1], before2.lowpassTerm[1], k.lowpass[1],
                               lowpass41Input(high45, u, k));
    putBandsPaired(band, low23, low41, high45);
}

// The wide way keeps the crossover's values of the two frames before stay in
// registers through a run (each frame's values are still kept in place,
// and the b0 terms are taken from there).
struct CrossoverRegisters {
    QuadWork highpass[2], lowpass[2];
};
[[maybe_unused]] VAMBRIX_LANE_INLINE CrossoverRegisters registersOf(const CrossoverFrame& f) {
    return {{work(f.highpass[0]), work(f.highpass[1])}, {work(f.lowpass[0]), work(f.lowpass[1])}};
}

// One section on the registers: `older` holds its value of the frame before
// the one before and receives this frame's.
VAMBRIX_LANE_INLINE QuadWork section(QuadWork& older, QuadWork newer, Quad& term0,
                                     const Quad& term2, const CrossoverLanes& k, QuadWork u) {
    const CrossoverWork c = work(k);
    const QuadWork w0 = c.a1 * newer + c.a2 * older + u;
    const QuadWork t = c.b0 * w0;
    keep(term0, t);
    const QuadWork out = t + c.b1 * newer + work(term2);
    older = w0;
    return out;
}

[[maybe_unused]] VAMBRIX_LANE_INLINE void splitBands(
    CrossoverRegisters& older, const CrossoverRegisters& newer, const CrossoverFrame& before2,
    CrossoverFrame& now, const WideStereoWidths& width, Pair in, double* band,
    const CrossoverConstants& k) {
    const WideBandInputs u = bandInputs(width, in);
    const QuadWork high23 = section(older.highpass[0], newer.highpass[0], now.highpassTerm[0],
                                    before2.highpassTerm[0], k.highpass[0], u.bands23);
    const QuadWork high45 = section(older.highpass[1], newer.highpass[1], now.highpassTerm[1],
                                    before2.highpassTerm[1], k.highpass[1], u.bands45);
    const QuadWork low23 = section(older.lowpass[0], newer.lowpass[0], now.lowpassTerm[0],
                                   before2.lowpassTerm[0], k.lowpass[0], high23);
    const QuadWork low41 = section(older.lowpass[1], newer.lowpass[1], now.lowpassTerm[1],
                                   before2.lowpassTerm[1], k.lowpass[1],
                                   lowpass41Input(high45, u, k));
    keep(now.highpass[0], older.highpass[0]);
    keep(now.highpass[1], older.highpass[1]);
    keep(now.lowpass[0], older.lowpass[0]);
    keep(now.lowpass[1], older.lowpass[1]);
    putBandsWide(band, low23, low41, high45);
}

// Consecutive frames' band samples lie a look-ahead slot apart.
constexpr int32_t FRAME_STRIDE = LOOKAHEAD_SLOT_DOUBLES;

// Makes room for the next frame: the last three frames' values go back to
// the start when the latest is the last place. Returns the frames that
// fit after the latest.
template <class Frame>
int32_t roomAfter(Frame* memory, int32_t& latest) {
    if (latest == SPLIT_MEMORY_FRAMES - 1) {
        memory[0] = memory[latest - 2];
        memory[1] = memory[latest - 1];
        memory[2] = memory[latest];
        latest = 2;
    }
    return SPLIT_MEMORY_FRAMES - 1 - latest;
}

template <bool WIDE>
void crossoverFrames(BandSplit& s, const EngineParams& p, Pair* in, double* bands, int32_t frames) {
    const auto width = [&] {
        if constexpr (WIDE) {
            return wideStereoWidths(p);
        } else {
            return pairedStereoWidths(p);
        }
    }();
    const CrossoverConstants& k = unseen(CROSSOVER);
    while (frames > 0) {
        int32_t run = roomAfter(s.crossover, s.crossoverLatest);
        if (frames < run) run = frames;
        CrossoverFrame* c = s.crossover + s.crossoverLatest;
        if constexpr (WIDE) {
            CrossoverRegisters older = registersOf(c[-1]), newer = registersOf(c[0]);
            const auto frame = [&](int32_t n, CrossoverRegisters& before2,
                                   const CrossoverRegisters& before1) {
                splitBands(before2, before1, c[n - 1], c[n + 1], width, in[n],
                           bands + n * FRAME_STRIDE, k);
            };
            // Two frames at a time, so that the registers trade places without
            // moves.
            int32_t n = 0;
            for (; n + 2 <= run; n += 2) {
                frame(n, older, newer);
                frame(n + 1, newer, older);
            }
            if (n < run) frame(n, older, newer);
        } else {
            // Two frames a step.
            int32_t n = 0;
            for (; n + 2 <= run; n += 2) {
                splitBands(c[n - 1], c[n], c[n + 1], width, in[n], bands + n * FRAME_STRIDE, k);
                splitBands(c[n], c[n + 1], c[n + 2], width, in[n + 1],
                           bands + (n + 1) * FRAME_STRIDE, k);
            }
            if (n < run) {
                splitBands(c[n - 1], c[n], c[n + 1], width, in[n], bands + n * FRAME_STRIDE, k);
            }
        }
        s.crossoverLatest += run;
        in += run;
        bands += run * FRAME_STRIDE;
        frames -= run;
    }
}

void runCrossoverFrames(BandSplit& s, const EngineParams& p, Pair* in, double* bands, int32_t frames) {
    crossoverFrames<QUAD_IN_ONE_REGISTER>(s, p, in, bands, frames);
}

}  // namespace

void runBandSplitFrames(BandSplit& s, const EngineParams& p, Pair* in, double* bands,
                        int32_t frames) {
    if (frames <= 0) return;
    if (p.StFilter > LOWPASS_15K_ON_ABOVE) runLowpass15k(s.lowpass15k, in, frames);
    runCrossoverFrames(s, p, in, bands, frames);
}

void resetBandSplitToLoad(BandSplit& s) {
    s.lowpass15k = Lowpass15k{};
    for (int32_t i = 0; i <= SPLIT_LATEST_AT_LOAD; ++i) s.crossover[i] = CrossoverFrame{};
    s.crossoverLatest = SPLIT_LATEST_AT_LOAD;
    for (double& x : s.band) x = 0.0;
}

void runBandSplit(BandSplit& s, const EngineParams& p, double& splitInL, double& splitInR,
                  double* band) {
    Pair in = {splitInL, splitInR};
    runBandSplitFrames(s, p, &in, band, 1);
    splitInL = in[0];
    splitInR = in[1];
}

void runBandSplit(BandSplit& s, const EngineParams& p, double& splitInL, double& splitInR) {
    runBandSplit(s, p, splitInL, splitInR, s.band);
}

VAMBRIX_ISA_END

}  // namespace vambrix
