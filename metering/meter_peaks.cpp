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
      group_(static_cast<size_t>(GROUP_FRAMES * channels)) {
    if (sampleRate < LOWEST_MEASURED_RATE) return;
    state_->meter = ebur128_init(static_cast<unsigned>(channels),
                                 static_cast<unsigned long>(sampleRate), EBUR128_MODE_TRUE_PEAK);
    if (state_->meter == nullptr) throw std::runtime_error("cannot start the true-peak meter");
}

MeterPeaks::~MeterPeaks() = default;

double MeterPeaks::push(const float* frame) {
    if (state_->meter == nullptr) return 0.0;
    std::copy(frame, frame + channels_, &group_[static_cast<size_t>(grouped_ * channels_)]);
    if (++grouped_ < GROUP_FRAMES) return 0.0;
    grouped_ = 0;
    ebur128_add_frames_float(state_->meter, group_.data(), GROUP_FRAMES);
    double highest = 0.0;
    for (int c = 0; c < channels_; ++c) {
        double peak = 0.0;
        ebur128_prev_true_peak(state_->meter, static_cast<unsigned>(c), &peak);
        highest = std::max(highest, peak);
    }
    return highest;
}

}  // namespace vambrix::tools
