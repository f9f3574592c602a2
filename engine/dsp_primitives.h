// Small building blocks that recur across the stages: the stereo value,
// the one-pole step, the two-stage level hold and the ring position
// arithmetic.
#pragma once

#include <cstdint>
#include <limits>

#include "engine/lanes.h"

namespace vambrix {

// One frame's left and right values.
struct StereoValue {
    double left, right;
};

VAMBRIX_ISA_BEGIN

// One-pole step: the memory m moves towards x with the per-frame
// coefficient c (0 jumps to x, 1 freezes m), as x + (m - x) * c.
// The same on every lane of a Pair or a Quad.
inline double onePole(double m, double x, double c) { return x + (m - x) * c; }
inline Pair onePole(Pair m, Pair x, Pair c) { return x + (m - x) * c; }
inline Quad onePole(const Quad& m, const Quad& x, const Quad& c) { return x + (m - x) * c; }
template <WideQuadWork W>
inline W onePole(W m, W x, W c) { return x + (m - x) * c; }

VAMBRIX_ISA_END

VAMBRIX_ISA_BEGIN

// A frame counter that stops at the largest int32 instead of wrapping.
inline int32_t countUp(int32_t n) { return n < std::numeric_limits<int32_t>::max() ? n + 1 : n; }

VAMBRIX_ISA_END

// Two cascaded hold stages, each with its own age. A stage takes a value
// that is equal or larger, or anything once its age passes the window.
struct TwoStageHold {
    double holdA = 0.0;
    double holdB = 0.0;
    int32_t ageA = 0;
    int32_t ageB = 0;
};

VAMBRIX_ISA_BEGIN

inline void holdFirstStage(TwoStageHold& h, double m, int32_t window) {
    h.ageA = h.ageA + 1;
    if (m >= h.holdA || h.ageA > window) {
        h.holdA = m;
        h.ageA = 0;
    }
}

inline void holdSecondStage(TwoStageHold& h, int32_t window) {
    h.ageB = h.ageB + 1;
    if (h.holdA >= h.holdB || h.ageB > window) {
        h.holdB = h.holdA;
        h.ageB = 0;
    }
}

// The hold of a level memory: both stages follow the input as it is.
inline void updateLevelHold(TwoStageHold& h, double m, int32_t window) {
    holdFirstStage(h, m, window);
    holdSecondStage(h, window);
}

// The hold of a peak limiter: the first stage never rests below the
// limiter's threshold, so neither does the second.
inline void updatePeakHold(TwoStageHold& h, double m, int32_t window, double floor) {
    holdFirstStage(h, m, window);
    if (h.holdA < floor) h.holdA = floor;
    holdSecondStage(h, window);
}

VAMBRIX_ISA_END

// The same peak hold on every lane of a Pair or a Quad at once, without
// branches: each lane's window is a whole number held as a double, and so
// are the ages, which never pass the window by more than one.
template <class Lanes>
struct TwoStageHoldLanes {
    Lanes holdA{}, holdB{};
    Lanes ageA{}, ageB{};
};

VAMBRIX_ISA_BEGIN

// `one` is 1 in every lane (the ages' step), for callers that keep it in
// a table of constants.
template <class Lanes>
VAMBRIX_LANE_INLINE void holdFirstStage(TwoStageHoldLanes<Lanes>& h, const Lanes& m,
                                        const Lanes& window, const Lanes& one) {
    h.ageA = h.ageA + one;
    const auto takeA = (m >= h.holdA) | (h.ageA > window);
    h.holdA = select(takeA, m, h.holdA);
    h.ageA = select(takeA, Lanes{}, h.ageA);
}
template <class Lanes>
VAMBRIX_LANE_INLINE void holdFirstStage(TwoStageHoldLanes<Lanes>& h, const Lanes& m,
                                        const Lanes& window) {
    holdFirstStage(h, m, window, Lanes{} + 1);
}

template <class Lanes>
VAMBRIX_LANE_INLINE void holdSecondStage(TwoStageHoldLanes<Lanes>& h, const Lanes& window,
                                         const Lanes& one) {
    h.ageB = h.ageB + one;
    const auto takeB = (h.holdA >= h.holdB) | (h.ageB > window);
    h.holdB = select(takeB, h.holdA, h.holdB);
    h.ageB = select(takeB, Lanes{}, h.ageB);
}
template <class Lanes>
VAMBRIX_LANE_INLINE void holdSecondStage(TwoStageHoldLanes<Lanes>& h, const Lanes& window) {
    holdSecondStage(h, window, Lanes{} + 1);
}

template <class Lanes>
VAMBRIX_LANE_INLINE void updateLevelHold(TwoStageHoldLanes<Lanes>& h, const Lanes& m,
                                         const Lanes& window) {
    holdFirstStage(h, m, window);
    holdSecondStage(h, window);
}

// The first stage of a peak hold never rests below the floor.
template <class Lanes>
VAMBRIX_LANE_INLINE void floorFirstStage(TwoStageHoldLanes<Lanes>& h, const Lanes& floor) {
    h.holdA = select(h.holdA < floor, floor, h.holdA);
}

template <class Lanes>
VAMBRIX_LANE_INLINE void updatePeakHold(TwoStageHoldLanes<Lanes>& h, const Lanes& m,
                                        const Lanes& window, const Lanes& floor, const Lanes& one) {
    holdFirstStage(h, m, window, one);
    floorFirstStage(h, floor);
    holdSecondStage(h, window, one);
}
template <class Lanes>
VAMBRIX_LANE_INLINE void updatePeakHold(TwoStageHoldLanes<Lanes>& h, const Lanes& m,
                                        const Lanes& window, const Lanes& floor) {
    updatePeakHold(h, m, window, floor, Lanes{} + 1);
}

// Ring positions move by one with a single conditional wrap.
inline int32_t advanceRingPos(int32_t pos, int32_t length) {
    pos = pos + 1;
    if (pos >= length) pos -= length;
    return pos;
}

// A position ahead of another, wrapped once into the ring.
inline int32_t ringPosAhead(int32_t pos, int32_t ahead, int32_t length) {
    int32_t target = pos + ahead;
    if (target >= length) target -= length;
    return target;
}

VAMBRIX_ISA_END

}  // namespace vambrix
