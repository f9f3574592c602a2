/*
 * Feeds libebur128 one frame at a time and returns, after each, the highest true peak over the
 * channels.
 */
#include "tools/meter_peaks.h"

#include <algorithm>
#include <stdexcept>

namespace vambrix::tools {

MeterPeaks::MeterPeaks(int channels, int sampleRate)
    : state_(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                          EBUR128_MODE_TRUE_PEAK)),
      channels_(channels) {
    if (state_ == nullptr) throw std::runtime_error("cannot start the true-peak meter");
}

MeterPeaks::~MeterPeaks() { ebur128_destroy(&state_); }

double MeterPeaks::push(const float* frame) {
    // ebur128_prev_true_peak reports on the last add call alone, so adding a single frame ties its
    // answer to this push.
    ebur128_add_frames_float(state_, frame, 1);
    double highest = 0.0;
    for (int c = 0; c < channels_; ++c) {
        double peak = 0.0;
        ebur128_prev_true_peak(state_, static_cast<unsigned>(c), &peak);
        highest = std::max(highest, peak);
    }
    return highest;
}

}  // namespace vambrix::tools
