// Several channels in the lanes of one vector register: left and right of
// a stage in a Pair, bands 2 to 5 of one side in a Quad. Every operation
// is the IEEE operation of each lane on its own, so the lanes give bit for
// bit what the same scalar steps give one channel at a time (the engine is
// built without contraction, so no multiply and add ever fuse). A Quad
// is two SSE2 registers in the baseline build and one AVX register where
// the build allows it.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#else
#include <cmath>
#endif

namespace vambrix {

using Pair = double __attribute__((vector_size(16)));
using Quad = double __attribute__((vector_size(32)));
// What comparing two Pairs or Quads gives: all ones in a lane where the
// comparison holds, zero where it does not (also where a lane is not a
// number, as for scalars).
using PairMask = decltype(Pair{} < Pair{});
using QuadMask = decltype(Quad{} < Quad{});

inline Pair pairOf(double x) { return Pair{x, x}; }
inline Quad quadOf(double x) { return Quad{x, x, x, x}; }

// mask ? a : b, lane by lane.
inline Pair select(PairMask mask, Pair a, Pair b) { return mask ? a : b; }
inline Quad select(QuadMask mask, Quad a, Quad b) { return mask ? a : b; }

// std::fabs of each lane: the sign bit cleared.
inline Pair absLanes(Pair x) {
    return reinterpret_cast<Pair>(reinterpret_cast<PairMask>(x) & ~reinterpret_cast<PairMask>(pairOf(-0.0)));
}
inline Quad absLanes(Quad x) {
    return reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(x) & ~reinterpret_cast<QuadMask>(quadOf(-0.0)));
}

// std::sqrt of each lane (IEEE square root, correctly rounded).
inline Pair sqrtLanes(Pair x) {
#if defined(__SSE2__)
    return _mm_sqrt_pd(x);
#else
    return Pair{std::sqrt(x[0]), std::sqrt(x[1])};
#endif
}
inline Quad sqrtLanes(Quad x) {
    const Pair low = sqrtLanes(Pair{x[0], x[1]});
    const Pair high = sqrtLanes(Pair{x[2], x[3]});
    return Quad{low[0], low[1], high[0], high[1]};
}

// True when any lane's comparison held.
inline bool anyLane(PairMask m) { return (m[0] | m[1]) != 0; }
inline bool anyLane(QuadMask m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }

}  // namespace vambrix
