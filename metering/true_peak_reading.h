// libebur128's true peak of a stream, read only where it can rise above the
// highest it has read so far: the frames go through TruePeakInterpolator
// first, and a span of frames goes to libebur128 only where the
// interpolator's figure over it (or over the span before, whose points
// libebur128's filter reaches into) comes within
// TruePeakInterpolator::METER_MARGIN_DB of that highest reading. Before a
// span read after one that was not, libebur128 is given the frames before
// it again, so that its points are those of the whole stream. The highest
// reading is then the true peak libebur128 gives for the whole stream,
// at a small part of the work where the stream stays under its loudest
// moment (in a loud render, where it stays under its ceiling).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "metering/true_peak_interpolator.h"

namespace vambrix::tools {

class TruePeakReading {
public:
    // At a rate libebur128 measures (LOWEST_MEASURED_RATE and up).
    TruePeakReading(int channels, int sampleRate);
    ~TruePeakReading();
    TruePeakReading(const TruePeakReading&) = delete;
    TruePeakReading& operator=(const TruePeakReading&) = delete;

    void add(const float* interleaved, size_t frames);
    // The highest magnitude over all channels, linear, of everything added.
    double peak();

private:
    static constexpr int32_t SPAN_FRAMES = 256;
    // Frames before a point that libebur128's filter takes in (24 at 96 kHz),
    // with room to spare.
    static constexpr int32_t HISTORY_FRAMES = 32;
    static constexpr int32_t RING_FRAMES = 1024;
    static_assert(RING_FRAMES >= 2 * SPAN_FRAMES + HISTORY_FRAMES + TruePeakInterpolator::TAPS);

    void push(const float* frame);
    // The frames from `first` up to `end` to libebur128, read unless
    // `prime` (the history of the frames after them).
    void read(int64_t first, int64_t end, bool prime);
    // The frames from `first` up to `end` read, after the frames before
    // them again where libebur128 does not have those last.
    void readFrames(int64_t first, int64_t end);

    struct State;
    std::unique_ptr<State> state_;
    int channels_;
    TruePeakInterpolator interpolator_;
    std::vector<float> ring_;
    std::vector<float> run_;
    int64_t pushed_ = 0;
    // The next span to decide on, and the interpolator's highest figure
    // over it and over the one before.
    int64_t span_ = 0;
    double spanPeak_ = 0.0;
    double spanBeforePeak_ = 0.0;
    // Frames given to libebur128: those before this one are in its filter.
    int64_t fed_ = 0;
    double highest_ = 0.0;
};

}  // namespace vambrix::tools
