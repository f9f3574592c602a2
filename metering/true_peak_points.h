// The interpolator's inner step on one pair of channels, compiled once for
// the baseline instruction set and once for AVX2 (see engine/lanes.h); the
// interpolator runs the one the engine's signal chain runs.
#pragma once

#include "engine/lanes.h"

namespace vambrix::tools {

VAMBRIX_ISA_BEGIN

// `run`: TruePeakInterpolator::TAPS frames of lanes, oldest first;
// `weights`: as many rows of lanes. Writes the stretch's lanes (the sample
// reach() - 1 frames in and the points after it) to `points`.
void stretchPoints(const float* run, const float* weights, float* points);

// The same, and the highest magnitude over the stretch and both channels:
// where a lane is a local peak of the magnitude, the top of the parabola
// through it and its neighbours (`last`: the lanes of the stretch before,
// replaced by this one's; the sample after comes from `run`).
float stretchPeak(const float* run, const float* weights, float* last);

// stretchPeak() on the stretch of `run` and then on the one a frame after it
// (`run` one frame longer), the two figures into `peaks`.
void stretchPeaks(const float* run, const float* weights, float* last, float* peaks);

VAMBRIX_ISA_END

}  // namespace vambrix::tools
