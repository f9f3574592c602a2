/*
 * Reads the highest true peak, as a linear value, of the newest group of frames, using libebur128.
 * Frames are copied out of a ring shared by the reads and fed to a meter whose filter carries over
 * between groups. When nobody has watched for a while, reading stops, and the next watched read
 * first refills the filter from the ring.
 */
#include "metering/meter_peaks.h"

#include <algorithm>
#include <stdexcept>

#include <ebur128.h>

#include "metering/loudness.h"

namespace vambrix::tools {

struct MeterPeaks::State {
    ebur128_state* meter = nullptr;
    ~State() {
        if (meter != nullptr) ebur128_destroy(&meter);
    }
};

MeterPeaks::MeterPeaks(int channels, int sampleRate)
    : state_(std::make_unique<State>()),
      channels_(channels),
      ring_(static_cast<size_t>(RING_FRAMES * channels), 0.0f),
      group_(static_cast<size_t>(HISTORY_FRAMES * channels)) {
    // No meter is created below this rate, and readGroup uses it untested.
    if (sampleRate < LOWEST_MEASURED_RATE) return;
    state_->meter = ebur128_init(static_cast<unsigned>(channels),
                                 static_cast<unsigned long>(sampleRate), EBUR128_MODE_TRUE_PEAK);
    if (state_->meter == nullptr) throw std::runtime_error("cannot start the true-peak meter");
    metering_ = true;
}

MeterPeaks::~MeterPeaks() = default;

void MeterPeaks::copyFrames(int32_t back, int32_t frames, float* out) const {
    const auto channels = static_cast<size_t>(channels_);
    for (int64_t f = pushed_ - back; f < pushed_ - back + frames; ++f) {
        if (f < 0) {  // before the stream: silence
            out = std::fill_n(out, channels, 0.0f);
            continue;
        }
        // The mask works as a modulo only while RING_FRAMES is a power of two.
        const auto slot = static_cast<size_t>(f & (RING_FRAMES - 1));
        out = std::copy_n(&ring_[slot * channels], channels, out);
    }
}

double MeterPeaks::readGroup() {
    if (framesSinceWatched_ >= UNREAD_AFTER_FRAMES) {
        // Skipped groups leave a gap in the filter's input, so it must be primed again.
        primed_ = false;
        return 0.0;
    }
    if (!primed_) {
        // The frames before the group, whose points are not read: the
        // meter's filter then holds what it holds in an unbroken stream.
        copyFrames(HISTORY_FRAMES + GROUP_FRAMES, HISTORY_FRAMES, group_.data());
        ebur128_add_frames_float(state_->meter, group_.data(), HISTORY_FRAMES);
        primed_ = true;
    }
    copyFrames(GROUP_FRAMES, GROUP_FRAMES, group_.data());
    ebur128_add_frames_float(state_->meter, group_.data(), GROUP_FRAMES);
    double highest = 0.0;
    for (int c = 0; c < channels_; ++c) {
        double peak = 0.0;
        // Covers just the latest add call, which keeps the priming frames' peaks out.
        ebur128_prev_true_peak(state_->meter, static_cast<unsigned>(c), &peak);
        highest = std::max(highest, peak);
    }
    return highest;
}

}  // namespace vambrix::tools
