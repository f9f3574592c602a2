#include "after_engine/true_peak_ceiling.h"

#include <algorithm>
#include <cmath>

namespace vambrix::tools {
namespace {

// Each of the two moving averages ramps the gain over this long, so a gain
// reduction is complete 2 ms after it begins, before the peak arrives.
constexpr double AVERAGE_SECONDS = 0.001;
// The gain stays down this long around a peak at least: longer than half
// a period down to 25 Hz, so that a steady tone gets a steady gain.
constexpr double HOLD_SECONDS = 0.02;
constexpr double RELEASE_SECONDS = 0.1;
// Aimed this far under the ceiling, for what comes after: the dither and
// rounding of 16-bit samples and the meters' own interpolators.
constexpr double MARGIN_DB = 0.05;

double linear(double decibels) { return std::pow(10.0, decibels / 20.0); }

int32_t framesOf(double seconds, int sampleRate) {
    return std::max<int32_t>(1, static_cast<int32_t>(std::lround(seconds * sampleRate)));
}

// The averages see a frame's gain from `smoothing` frames after it on; the
// frames within `reach` of a peak on either side, which a meter's
// interpolation of it takes in, get its gain too.
int32_t smoothingFrames(const MovingAverage& first, const MovingAverage& second) {
    return (first.length() - 1) + (second.length() - 1);
}

}  // namespace

TruePeakCeiling::TruePeakCeiling(int channels, int sampleRate, double ceilingDbtp)
    : channels_(channels),
      ceiling_(linear(ceilingDbtp - MARGIN_DB)),
      interpolator_(channels, ceiling_),
      meterPeaks_(channels, sampleRate),
      firstAverage_(framesOf(AVERAGE_SECONDS, sampleRate)),
      secondAverage_(framesOf(AVERAGE_SECONDS, sampleRate)),
      latency_(TruePeakInterpolator::reach() + smoothingFrames(firstAverage_, secondAverage_) +
               TruePeakInterpolator::reach()),
      hold_(std::max(smoothingFrames(firstAverage_, secondAverage_) +
                         2 * TruePeakInterpolator::reach() + 1,
                     framesOf(HOLD_SECONDS, sampleRate))),
      release_(RELEASE_SECONDS, sampleRate),
      history_(static_cast<size_t>((latency_ + 1) * channels), 0.0f),
      historyFrames_(latency_ + 1) {}

void TruePeakCeiling::step(const float* in, float* out) {
    const double peak = std::max(interpolator_.push(in), meterPeaks_.push(in));
    const double asked = peak > ceiling_ ? ceiling_ / peak : 1.0;
    const double gain =
        secondAverage_.push(firstAverage_.push(release_.step(hold_.push(asked))));
    lowestGain_ = std::min(lowestGain_, gain);

    std::copy(in, in + channels_, &history_[static_cast<size_t>(next_ * channels_)]);
    next_ = (next_ + 1) % historyFrames_;
    // The slot after the newest holds the frame latency_ frames back.
    const float* delayed = &history_[static_cast<size_t>(next_ * channels_)];
    for (int c = 0; c < channels_; ++c)
        out[c] = gain == 1.0 ? delayed[c] : static_cast<float>(delayed[c] * gain);
}

}  // namespace vambrix::tools
