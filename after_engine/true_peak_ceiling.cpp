#include "after_engine/true_peak_ceiling.h"

#include <algorithm>
#include <cmath>

#include "engine/units.h"

namespace vambrix::tools {
namespace {

// Each of the two moving averages ramps the gain over this long, so a gain
// reduction is complete 2.2 ms after it begins, before the peak arrives.
constexpr double AVERAGE_SECONDS = 0.0011;
// The gain stays down this long around a peak at least: longer than half
// a period down to 25 Hz, so that a steady tone gets a steady gain.
constexpr double HOLD_SECONDS = 0.02;
constexpr double RELEASE_SECONDS = 0.1;
// Aimed this far under the ceiling, for what comes after: the dither and
// rounding of 16-bit samples and the meters' own interpolators.
constexpr double MARGIN_DB = 0.1;
// libebur128 reads its own points where the interpolated ones come this
// close to the ceiling.
constexpr double WATCHED_DB = TruePeakInterpolator::METER_MARGIN_DB;
// Frames on either side of a peak that a meter's interpolation of it
// takes in.
constexpr int32_t METER_REACH = 24;
// The meter reads the frames the interpolator has read: reach() frames
// behind the frame pushed.
constexpr int32_t METER_DELAY = TruePeakInterpolator::reach();
// A reading at the frame pushed covers the points from this many frames
// back to reach() frames back, and each needs the gain it asked for on
// METER_REACH frames either side: from PEAK_BACK frames back to
// PEAK_AHEAD frames ahead of the frame pushed.
constexpr int32_t PEAK_BACK = METER_DELAY + MeterPeaks::LAG_FRAMES + METER_REACH;
constexpr int32_t PEAK_AHEAD = METER_REACH - TruePeakInterpolator::reach();
static_assert(PEAK_AHEAD >= 0);

double linear(double decibels) { return gainFromDecibels(decibels); }

int32_t framesOf(double seconds, int sampleRate) {
    return std::max<int32_t>(1, static_cast<int32_t>(std::lround(seconds * sampleRate)));
}

// The averages see a frame's gain from `smoothing` frames after it on.
int32_t smoothingFrames(const MovingAverage& first, const MovingAverage& second) {
    return (first.length() - 1) + (second.length() - 1);
}

}  // namespace

TruePeakCeiling::TruePeakCeiling(int channels, int sampleRate, double ceilingDbtp)
    : channels_(channels),
      ceiling_(linear(ceilingDbtp - MARGIN_DB)),
      watched_(linear(ceilingDbtp - MARGIN_DB - WATCHED_DB)),
      interpolator_(channels, watched_),
      meterPeaks_(channels, sampleRate),
      firstAverage_(framesOf(AVERAGE_SECONDS, sampleRate)),
      secondAverage_(framesOf(AVERAGE_SECONDS, sampleRate)),
      // The gain asked for at a frame is complete from `latency_` frames
      // back, the smoothing's frames after the hold's first, and lasts as
      // long as the hold.
      latency_(smoothingFrames(firstAverage_, secondAverage_) + PEAK_BACK),
      hold_(std::max(latency_ + PEAK_AHEAD + 1, framesOf(HOLD_SECONDS, sampleRate))),
      release_(RELEASE_SECONDS, sampleRate),
      history_(static_cast<size_t>((latency_ + 1) * channels), 0.0f),
      historyFrames_(latency_ + 1) {}

void TruePeakCeiling::step(const float* in, float* out) {
    stepWith(in, out, interpolator_.push(in));
}

void TruePeakCeiling::stepWith(const float* in, float* out, double points) {
    const auto channels = static_cast<size_t>(channels_);
    float* newest = &history_[static_cast<size_t>(next_) * channels];
    for (size_t c = 0; c < channels; ++c) newest[c] = in[c];
    // The frame the interpolator's stretch starts at.
    const int32_t read = next_ >= METER_DELAY ? next_ - METER_DELAY
                                              : next_ - METER_DELAY + historyFrames_;
    const double metered =
        meterPeaks_.push(&history_[static_cast<size_t>(read) * channels], points >= watched_);
    next_ = next_ + 1 == historyFrames_ ? 0 : next_ + 1;

    const double peak = std::max(points, metered);
    const double asked = peak > ceiling_ ? ceiling_ / peak : 1.0;
    double gain = 1.0;
    if (asked < 1.0 || !resting_) {
        const double held = hold_.push(asked);
        const double released = release_.step(held);
        gain = secondAverage_.push(firstAverage_.push(released));
        resting_ = held == 1.0 && released == 1.0 && firstAverage_.atOne() &&
                   secondAverage_.atOne();
        lowestGain_ = std::min(lowestGain_, gain);
        lowestSinceTaken_ = std::min(lowestSinceTaken_, gain);
    }

    // The slot after the newest holds the frame latency_ frames back.
    const float* delayed = &history_[static_cast<size_t>(next_) * channels];
    if (gain == 1.0) {
        for (size_t c = 0; c < channels; ++c) out[c] = delayed[c];
        return;
    }
    for (size_t c = 0; c < channels; ++c) out[c] = static_cast<float>(delayed[c] * gain);
}

void TruePeakCeiling::process(const float* in, float* out, size_t frames) {
    const auto channels = static_cast<size_t>(channels_);
    double points[CHUNK_FRAMES];
    for (size_t done = 0; done < frames; done += CHUNK_FRAMES) {
        const size_t count = std::min(CHUNK_FRAMES, frames - done);
        // All of the chunk is read before any of it is written, where `in`
        // and `out` are the same.
        interpolator_.push(in + done * channels, count, points);
        for (size_t i = 0; i < count; ++i)
            stepWith(in + (done + i) * channels, out + (done + i) * channels, points[i]);
    }
}

}  // namespace vambrix::tools
