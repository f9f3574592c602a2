#include "tools/true_peak_ceiling.h"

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

}  // namespace

TruePeakCeiling::TruePeakCeiling(int channels, int sampleRate, double ceilingDbtp)
    : channels_(channels),
      ceiling_(linear(ceilingDbtp - MARGIN_DB)),
      interpolator_(channels, ceiling_),
      meterPeaks_(channels, sampleRate),
      hold_(1),
      release_(RELEASE_SECONDS, sampleRate),
      firstAverage_(framesOf(AVERAGE_SECONDS, sampleRate)),
      secondAverage_(framesOf(AVERAGE_SECONDS, sampleRate)) {
    // The averages see a frame's gain from `smoothing` frames after it on;
    // the frames within `reach` of a peak, which the meters' interpolation
    // of it takes in, get its gain too.
    const int32_t smoothing = (firstAverage_.length() - 1) + (secondAverage_.length() - 1);
    const int32_t reach = TruePeakInterpolator::reach();
    latency_ = reach + smoothing + reach;
    hold_ = SlidingMinimum(std::max(smoothing + 2 * reach + 1, framesOf(HOLD_SECONDS, sampleRate)));
    historyFrames_ = latency_ + 1;
    history_.assign(static_cast<size_t>(historyFrames_ * channels), 0.0f);
}

void TruePeakCeiling::step(const float* in, float* out) {
    const double peak = std::max(interpolator_.push(in), meterPeaks_.push(in));
    const double asked = peak > ceiling_ ? ceiling_ / peak : 1.0;
    const double gain =
        secondAverage_.push(firstAverage_.push(release_.step(hold_.push(asked))));
    lowestGain_ = std::min(lowestGain_, gain);

    std::copy(in, in + channels_, &history_[static_cast<size_t>(newest_ * channels_)]);
    newest_ = (newest_ + 1) % historyFrames_;
    // The slot after the newest holds the frame latency_ frames back.
    const float* delayed = &history_[static_cast<size_t>(newest_ * channels_)];
    for (int c = 0; c < channels_; ++c)
        out[c] = gain == 1.0 ? delayed[c] : static_cast<float>(delayed[c] * gain);
}

AlignedCeiling::AlignedCeiling(int channels, int sampleRate, double ceilingDbtp)
    : ceiling_(channels, sampleRate, ceilingDbtp),
      framesToDrop_(ceiling_.latency()),
      frame_(static_cast<size_t>(channels)) {}

void AlignedCeiling::push(const float* in, size_t frames, std::vector<float>& out) {
    const auto channels = static_cast<size_t>(ceiling_.channels());
    for (size_t i = 0; i < frames; ++i) {
        ceiling_.step(in + i * channels, frame_.data());
        if (framesToDrop_ > 0) {
            --framesToDrop_;
            continue;
        }
        out.insert(out.end(), frame_.begin(), frame_.end());
    }
}

void AlignedCeiling::finish(std::vector<float>& out) {
    const std::vector<float> silence(static_cast<size_t>(ceiling_.latency()) *
                                     static_cast<size_t>(ceiling_.channels()));
    push(silence.data(), static_cast<size_t>(ceiling_.latency()), out);
}

}  // namespace vambrix::tools
