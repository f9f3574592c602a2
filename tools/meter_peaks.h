// The true peak as libebur128, the meter the renderer reports with, reads
// it frame by frame: the highest magnitude of the points its own
// oversampling made from the frame just pushed, the frame's samples
// included. Its points lag the frame pushed by a few frames (6 at 44.1
// and 48 kHz, 12 at 96 kHz), well inside TruePeakInterpolator::reach().
// Below the lowest rate the renderer measures, it reads nothing.
#pragma once

#include <memory>

namespace vambrix::tools {

class MeterPeaks {
public:
    MeterPeaks(int channels, int sampleRate);
    ~MeterPeaks();
    MeterPeaks(const MeterPeaks&) = delete;
    MeterPeaks& operator=(const MeterPeaks&) = delete;

    // One frame of `channels` samples in; the highest magnitude read, over
    // all channels.
    double push(const float* frame);

private:
    struct State;
    std::unique_ptr<State> state_;
    int channels_;
};

}  // namespace vambrix::tools
