// The true peak as libebur128, the meter the renderer reports with, reads
// it: the frames go to it in groups of GROUP_FRAMES, and with the last
// frame of each group comes the highest magnitude of the points its own
// oversampling made from the group (the samples included). Its points lag
// the frames by a few frames (6 at 44.1 and 48 kHz, 12 at 96 kHz), so a
// reading covers the points from GROUP_FRAMES + 12 frames back to the frame
// pushed: within TruePeakInterpolator::reach() on either side of the frame
// the interpolator reads with it. Below the lowest rate the renderer
// measures, it reads nothing.
#pragma once

#include <memory>
#include <vector>

namespace vambrix::tools {

class MeterPeaks {
public:
    MeterPeaks(int channels, int sampleRate);
    ~MeterPeaks();
    MeterPeaks(const MeterPeaks&) = delete;
    MeterPeaks& operator=(const MeterPeaks&) = delete;

    static constexpr int GROUP_FRAMES = 8;

    // One frame of `channels` samples in; at the last frame of a group the
    // highest magnitude read over the group and all channels, else 0.
    double push(const float* frame);

private:
    struct State;
    std::unique_ptr<State> state_;
    int channels_;
    std::vector<float> group_;
    int grouped_ = 0;
};

}  // namespace vambrix::tools
