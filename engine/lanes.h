// Several channels in the lanes of vector registers: left and right of a
// stage in a Pair (one SSE2 register), bands 2 to 5 of one side in a Quad
// (two of them). Every operation is the IEEE operation of each lane on its
// own, so the lanes give bit for bit what the same scalar steps give one
// channel at a time (the engine is built without contraction, so no
// multiply and add ever fuse).
//
// The signal chain is compiled once for the baseline instruction set and,
// where the build asks for it, once more for AVX2 (VAMBRIX_ISA_AVX2): each
// compilation puts its functions in an inline namespace of its own, so
// that no function compiled for the one can stand in for the other. The
// types (the state the chain works on) are shared by both.
//
// Every choice between instruction sets lives here, as named operations;
// the stages use these alone. Any library may do as the chain does: put
// its lane code between VAMBRIX_ISA_BEGIN and VAMBRIX_ISA_END, give its
// shared types' member functions VAMBRIX_LANE_INLINE, build its sources
// with vambrix_engine_flags and vambrix_engine_avx2_chain (cmake), and run
// the compilation chainPathInUse() names. The test in tests/engine/isa
// fails when code outside the AVX2 compilation holds an AVX instruction.
#pragma once

#include <concepts>
#include <cstdint>

#if defined(VAMBRIX_ISA_AVX2)
#define VAMBRIX_ISA_BEGIN inline namespace avx2 {
#else
#define VAMBRIX_ISA_BEGIN inline namespace baseline {
#endif
#define VAMBRIX_ISA_END }

// For the member functions of the shared types: inlined into every caller,
// never left as one body for both compilations.
#define VAMBRIX_LANE_INLINE [[gnu::always_inline]] inline

#include <cstring>

#if defined(__AVX__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#else
#include <cmath>
#endif

namespace vambrix {

using Pair = double __attribute__((vector_size(16)));
// What comparing two Pairs gives: all ones in a lane where the comparison
// holds, zero where it does not (also where a lane is not a number, as for
// scalars).
using PairMask = decltype(Pair{} < Pair{});
// Four 32-bit integers in one register (ring positions).
using Int4 = int32_t __attribute__((vector_size(16)));

struct QuadMask {
    PairMask low, high;
    VAMBRIX_LANE_INLINE constexpr QuadMask(PairMask l, PairMask h) : low(l), high(h) {}
    VAMBRIX_LANE_INLINE constexpr QuadMask(int64_t a, int64_t b, int64_t c, int64_t d)
        : low{a, b}, high{c, d} {}
};

// Four lanes as two Pairs. Passed by reference: a 32-bit Windows caller
// cannot align a structure passed on its stack.
struct Quad {
    Pair low{}, high{};

    VAMBRIX_LANE_INLINE constexpr Quad() = default;
    VAMBRIX_LANE_INLINE constexpr Quad(Pair l, Pair h) : low(l), high(h) {}
    VAMBRIX_LANE_INLINE constexpr Quad(double a, double b, double c, double d)
        : low{a, b}, high{c, d} {}

    VAMBRIX_LANE_INLINE double operator[](int32_t lane) const {
        return lane < 2 ? low[lane] : high[lane - 2];
    }
};

// One value per band of the five: bands 1 and 2 in a Pair, bands 3 to 5 in
// the first three lanes of a Quad, whose fourth lane repeats band 5 and
// runs along unused.
struct BandLanes {
    Pair low{};
    Quad high{};
};

VAMBRIX_ISA_BEGIN

inline Pair pairOf(double x) { return Pair{x, x}; }

// mask ? a : b, lane by lane.
inline Pair select(PairMask mask, Pair a, Pair b) { return mask ? a : b; }

// std::fabs of each lane: the sign bit cleared.
inline Pair absLanes(Pair x) {
    const PairMask sign = reinterpret_cast<PairMask>(pairOf(-0.0));
    return reinterpret_cast<Pair>(reinterpret_cast<PairMask>(x) & ~sign);
}

// std::sqrt of each lane (IEEE square root, correctly rounded).
inline Pair sqrtLanes(Pair x) {
#if defined(__SSE2__)
    return _mm_sqrt_pd(x);
#else
    return Pair{std::sqrt(x[0]), std::sqrt(x[1])};
#endif
}

// std::sqrt of one value (IEEE square root, correctly rounded) without the
// test for a negative argument that std::sqrt makes to set errno. In place,
// so that the instruction waits on nothing but its argument.
inline double sqrtOf(double x) {
#if defined(__AVX__)
    asm("vsqrtsd %0, %0, %0" : "+x"(x));
    return x;
#elif defined(__SSE2__)
    asm("sqrtsd %0, %0" : "+x"(x));
    return x;
#else
    return std::sqrt(x);
#endif
}

inline Quad quadOf(double x) { return {pairOf(x), pairOf(x)}; }

// Lane `lane` of a Pair in both lanes. SSE2 copies and broadcasts in one
// instruction when the result goes to a register of its own (pshufd);
// GCC would copy the Pair first and then unpack it.
template <int lane>
inline Pair bothLanes(Pair x) {
#if defined(__SSE2__) && !defined(__AVX__)
    return _mm_castsi128_pd(_mm_shuffle_epi32(_mm_castpd_si128(x), lane == 0 ? 0x44 : 0xee));
#else
    return __builtin_shufflevector(x, x, lane, lane);
#endif
}

#define VAMBRIX_QUAD_OPERATOR(op)                                                    \
    inline Quad operator op(const Quad& a, const Quad& b) { return {a.low op b.low, a.high op b.high}; } \
    inline Quad operator op(double a, const Quad& b) { return quadOf(a) op b; }               \
    inline Quad operator op(const Quad& a, double b) { return a op quadOf(b); }
#define VAMBRIX_QUAD_COMPARISON(op) \
    inline QuadMask operator op(const Quad& a, const Quad& b) { return {a.low op b.low, a.high op b.high}; }

inline QuadMask operator|(const QuadMask& a, const QuadMask& b) { return {a.low | b.low, a.high | b.high}; }
inline Quad select(const QuadMask& mask, const Quad& a, const Quad& b) {
    return {select(mask.low, a.low, b.low), select(mask.high, a.high, b.high)};
}
inline Quad absLanes(const Quad& x) { return {absLanes(x.low), absLanes(x.high)}; }
inline Quad sqrtLanes(const Quad& x) { return {sqrtLanes(x.low), sqrtLanes(x.high)}; }

VAMBRIX_QUAD_OPERATOR(+)
VAMBRIX_QUAD_OPERATOR(-)
VAMBRIX_QUAD_OPERATOR(*)
VAMBRIX_QUAD_OPERATOR(/)
#undef VAMBRIX_QUAD_OPERATOR
VAMBRIX_QUAD_COMPARISON(<)
VAMBRIX_QUAD_COMPARISON(>)
VAMBRIX_QUAD_COMPARISON(>=)
#undef VAMBRIX_QUAD_COMPARISON

// The lanes a stage computes a Quad in: with AVX one 256-bit register,
// taken from the Quad in memory at the start of the stage and put back at
// its end (work, keep); otherwise the Quad itself.
#if defined(__AVX__)
using QuadWork = double __attribute__((vector_size(32)));
using QuadWorkMask = decltype(QuadWork{} < QuadWork{});

inline QuadWork work(const Quad& q) {
    QuadWork w;
    std::memcpy(&w, &q, sizeof w);
    return w;
}
inline QuadWorkMask work(const QuadMask& m) {
    QuadWorkMask w;
    std::memcpy(&w, &m, sizeof w);
    return w;
}
inline void keep(Quad& q, QuadWork w) { std::memcpy(static_cast<void*>(&q), &w, sizeof w); }
inline double laneOf(QuadWork w, int32_t lane) { return w[lane]; }

inline QuadWork select(QuadWorkMask mask, QuadWork a, QuadWork b) { return mask ? a : b; }
inline QuadWork absLanes(QuadWork x) {
    const QuadWorkMask sign = reinterpret_cast<QuadWorkMask>(QuadWork{-0.0, -0.0, -0.0, -0.0});
    return reinterpret_cast<QuadWork>(reinterpret_cast<QuadWorkMask>(x) & ~sign);
}
inline QuadWork sqrtLanes(QuadWork x) { return _mm256_sqrt_pd(x); }
#else
using QuadWork = Quad;
using QuadWorkMask = QuadMask;

inline const Quad& work(const Quad& q) { return q; }
inline const QuadMask& work(const QuadMask& m) { return m; }
inline void keep(Quad& q, const Quad& w) { q = w; }
inline double laneOf(const Quad& w, int32_t lane) { return w[lane]; }
#endif

// A QuadWork that is not a Quad itself (the 256-bit register of AVX), for
// the operations that take one beside those on Quads.
template <class W>
concept WideQuadWork = std::same_as<W, QuadWork> && !std::same_as<W, Quad>;

// Whether a QuadWork is one register (AVX) rather than two Pairs: the
// stages that take another path for it ask this.
#if defined(__AVX__)
inline constexpr bool QUAD_IN_ONE_REGISTER = true;
#else
inline constexpr bool QUAD_IN_ONE_REGISTER = false;
#endif

// Whether a select is one operation: AVX's blend, or a choice of the
// compiler's own vectors where there is no SSE2. SSE2 alone needs three
// (and, and-not, or), so stages pick another formulation there.
#if defined(__AVX__) || !defined(__SSE2__)
inline constexpr bool SELECT_IS_ONE_OPERATION = true;
#else
inline constexpr bool SELECT_IS_ONE_OPERATION = false;
#endif

// A QuadWork worked in whole registers: with AVX the four lanes in one,
// otherwise its two Pairs one after the other (part 0 lanes 0 and 1, part
// 1 lanes 2 and 3).
#if defined(__AVX__)
using QuadPart = QuadWork;
inline constexpr int32_t QUAD_PARTS = 1;
inline QuadPart partOf(const Quad& q, int32_t) { return work(q); }
inline QuadPart partOf(QuadWork w, int32_t) { return w; }
inline void keepPart(Quad& q, int32_t, QuadPart v) { keep(q, v); }
inline void setPart(QuadWork& w, int32_t, QuadPart v) { w = v; }
#else
using QuadPart = Pair;
inline constexpr int32_t QUAD_PARTS = 2;
inline QuadPart partOf(const Quad& q, int32_t part) { return part == 0 ? q.low : q.high; }
inline void keepPart(Quad& q, int32_t part, QuadPart v) { (part == 0 ? q.low : q.high) = v; }
inline void setPart(Quad& w, int32_t part, QuadPart v) { (part == 0 ? w.low : w.high) = v; }
#endif

// Lanes 0 and 1, and lanes 2 and 3, of a QuadWork as Pairs; and lanes 0
// and 1 of a, then lanes 2 and 3 of b.
inline Quad lowThenHigh(const Quad& a, const Quad& b) { return {a.low, b.high}; }
#if defined(__AVX__)
inline Pair lowPair(QuadWork x) { return __builtin_shufflevector(x, x, 0, 1); }
inline Pair highPair(QuadWork x) { return __builtin_shufflevector(x, x, 2, 3); }
inline QuadWork lowThenHigh(QuadWork a, QuadWork b) { return __builtin_shufflevector(a, b, 0, 1, 6, 7); }
#else
inline Pair lowPair(const Quad& x) { return x.low; }
inline Pair highPair(const Quad& x) { return x.high; }
#endif

// Lane 1 of `low` and lanes 0 to 2 of `high`, each in two lanes side by
// side: (low[1], low[1], high[0], high[0]) in out[0], (high[1], high[1],
// high[2], high[2]) in out[1]. Lane 3 of `high` repeats its lane 2 (as
// band 5's lanes do), so that with Pairs its upper half is taken whole.
inline void eachTwice(Pair low, const QuadWork& high, QuadWork out[2]) {
#if defined(__AVX__)
    const QuadWork low1 = __builtin_shufflevector(low, low, 1, 1, 1, 1);
    out[0] = __builtin_shufflevector(low1, high, 0, 1, 4, 4);
    out[1] = __builtin_shufflevector(high, high, 1, 1, 2, 2);
#else
    out[0] = Quad{bothLanes<1>(low), bothLanes<0>(high.low)};
    out[1] = Quad{bothLanes<1>(high.low), high.high};
#endif
}

// Lanes 0 and 2 of a and b side by side, and lanes 1 and 3: (a0, b0, a2,
// b2) and (a1, b1, a3, b3).
#if defined(__AVX__)
inline QuadWork evenLanes(QuadWork a, QuadWork b) { return __builtin_shufflevector(a, b, 0, 4, 2, 6); }
inline QuadWork oddLanes(QuadWork a, QuadWork b) { return __builtin_shufflevector(a, b, 1, 5, 3, 7); }
#else
inline Quad evenLanes(const Quad& a, const Quad& b) {
    return {__builtin_shufflevector(a.low, b.low, 0, 2), __builtin_shufflevector(a.high, b.high, 0, 2)};
}
inline Quad oddLanes(const Quad& a, const Quad& b) {
    return {__builtin_shufflevector(a.low, b.low, 1, 3), __builtin_shufflevector(a.high, b.high, 1, 3)};
}
#endif

#if defined(__AVX__)
// Whether a comparison held in any lane.
inline bool anyLane(PairMask m) { return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) != 0; }
inline bool anyLane(QuadWorkMask m) { return _mm256_movemask_pd(reinterpret_cast<__m256d>(m)) != 0; }
#endif

// A comparison's result as bits, lane 0 in bit 0 and lane 1 in bit 1.
inline int32_t laneBits(PairMask m) {
#if defined(__SSE2__)
    return _mm_movemask_pd(reinterpret_cast<__m128d>(m));
#else
    return static_cast<int32_t>(m[0] & 1) | static_cast<int32_t>(m[1] & 1) << 1;
#endif
}

// Comparisons and their masks taken as the instructions they are: GCC's
// SSE2 code takes the or of two vector comparisons apart lane by lane when
// it is not a select's mask, so there each is one instruction of its own
// (its AVX code keeps them whole as they are written; a comparison or
// equal is the instruction in both, as the output stage's hold has it).
inline PairMask lessThan(Pair a, Pair b) {
#if defined(__SSE2__) && !defined(__AVX__)
    return reinterpret_cast<PairMask>(_mm_cmplt_pd(a, b));
#else
    return a < b;
#endif
}
inline PairMask lessOrEqual(Pair a, Pair b) {
#if defined(__SSE2__)
    return reinterpret_cast<PairMask>(_mm_cmple_pd(a, b));
#else
    return a <= b;
#endif
}
inline PairMask eitherMask(PairMask a, PairMask b) {
#if defined(__SSE2__) && !defined(__AVX__)
    return reinterpret_cast<PairMask>(
        _mm_or_pd(reinterpret_cast<__m128d>(a), reinterpret_cast<__m128d>(b)));
#else
    return a | b;
#endif
}

// take ? x : h in every lane, take a mask of whole lanes: one blend with
// AVX, three logical operations with SSE2.
inline Pair choose(PairMask take, Pair x, Pair h) {
#if defined(__AVX__)
    return _mm_blendv_pd(h, x, reinterpret_cast<__m128d>(take));
#elif defined(__SSE2__)
    const __m128d t = reinterpret_cast<__m128d>(take);
    return _mm_or_pd(_mm_and_pd(t, x), _mm_andnot_pd(t, h));
#else
    return take ? x : h;
#endif
}

// a > b ? a : b in every lane (with SSE2 the maximum instruction, which
// gives exactly that for equal values, -0 and values that are not a number).
inline Pair greaterOf(Pair a, Pair b) {
#if defined(__SSE2__)
    return _mm_max_pd(a, b);
#else
    return a > b ? a : b;
#endif
}

// The bits of base flipped where `where` holds by those of flip: where
// flip is the difference of two values' bits, base or the other value.
inline Pair flipWhere(Pair base, PairMask where, PairMask flip) {
#if defined(__SSE2__)
    return _mm_xor_pd(base, _mm_and_pd(reinterpret_cast<__m128d>(where),
                                       reinterpret_cast<__m128d>(flip)));
#else
    return reinterpret_cast<Pair>(reinterpret_cast<PairMask>(base) ^ (where & flip));
#endif
}

// mask ? a : b in every lane, flip the difference of a's and b's bits:
// where the processor blends in one instruction a select, otherwise b's
// bits flipped where the mask holds, two operations.
inline Pair selectByFlip(PairMask mask, Pair a, Pair b, PairMask flip) {
#if defined(__AVX__) || !defined(__SSE2__)
    (void)flip;
    return select(mask, a, b);
#else
    (void)a;
    return flipWhere(b, mask, flip);
#endif
}

// Two values from two places in a Pair: with SSE2 one loaded and the
// other loaded beside it (built from two doubles, GCC copies a register in
// between).
inline Pair loadPair(const double* low, const double* high) {
#if defined(__SSE2__)
    return _mm_loadh_pd(_mm_load_sd(low), high);
#else
    return Pair{*low, *high};
#endif
}

// The QuadWork of four values, each loaded from a place of its own. A
// macro, so that the places are worked out where they are loaded: passed
// to a function, GCC's baseline code gives one instruction more a load.
#if defined(__AVX__)
#define VAMBRIX_GATHER_LANES(a, b, c, d) (QuadWork{*(a), *(b), *(c), *(d)})
#else
#define VAMBRIX_GATHER_LANES(a, b, c, d) (Quad{loadPair((a), (b)), loadPair((c), (d))})
#endif

// Masks of 32-bit lanes widened to whole 64-bit lanes (lanes 0 and 1, or
// 2 and 3, of m), and whole 64-bit masks narrowed to 32-bit lanes (a's two
// lanes, then b's).
inline PairMask widenedLow(Int4 m) {
#if defined(__SSE2__)
    return reinterpret_cast<PairMask>(_mm_shuffle_epi32(reinterpret_cast<__m128i>(m), 0x50));
#else
    return PairMask{m[0], m[1]};
#endif
}
inline PairMask widenedHigh(Int4 m) {
#if defined(__SSE2__)
    return reinterpret_cast<PairMask>(_mm_shuffle_epi32(reinterpret_cast<__m128i>(m), 0xfa));
#else
    return PairMask{m[2], m[3]};
#endif
}
inline Int4 narrowed(PairMask a, PairMask b) {
#if defined(__SSE2__)
    return reinterpret_cast<Int4>(_mm_shuffle_ps(reinterpret_cast<__m128>(a), reinterpret_cast<__m128>(b), 0x88));
#else
    return Int4{static_cast<int32_t>(a[0]), static_cast<int32_t>(a[1]), static_cast<int32_t>(b[0]),
                static_cast<int32_t>(b[1])};
#endif
}
// x with the bits of mask cleared.
inline Int4 clearedWhere(Int4 mask, Int4 x) {
#if defined(__SSE2__)
    return reinterpret_cast<Int4>(
        _mm_andnot_si128(reinterpret_cast<__m128i>(mask), reinterpret_cast<__m128i>(x)));
#else
    return x & ~mask;
#endif
}

// Five values (index 0 is band 1) into their lanes, and one band's lane.
inline BandLanes bandLanesOf(const double* v) {
    return {Pair{v[0], v[1]}, Quad{v[2], v[3], v[4], v[4]}};
}
inline BandLanes bandLanesOf(double v) { return {pairOf(v), quadOf(v)}; }
inline double laneOf(const BandLanes& lanes, int32_t band) {
    return band < 2 ? lanes.low[band] : lanes.high[band - 2];
}
inline void setLane(BandLanes& lanes, int32_t band, double v) {
    if (band < 2) {
        lanes.low[band] = v;
    } else if (band < 4) {
        lanes.high.low[band - 2] = v;
    } else {
        lanes.high.high = pairOf(v);  // band 5 and the lane that repeats it
    }
}

// A table of constants read through a pointer the compiler cannot see
// through, so that each is loaded whole (or taken as a memory operand):
// for lanes that are all alike, GCC's SSE2 code would otherwise load one
// lane and copy it across, two instructions per constant and use.
template <class T>
const T& opaque(const T& constants) {
    const T* p = &constants;
    asm("" : "+r"(p));
    return *p;
}

// Constants a stage reads in every frame: GCC's AVX code would make each
// of them anew from a general register, so there they are read through
// opaque, which makes them memory operands.
template <class T>
const T& constantsInMemory(const T& constants) {
#if defined(__AVX__)
    return opaque(constants);
#else
    return constants;
#endif
}

VAMBRIX_ISA_END

}  // namespace vambrix
