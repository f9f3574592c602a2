/*
 * Frames pass through the interpolator one at a time, and its figures decide, span by span, which
 * frames libebur128 gets from the ring. A decision falls only once the interpolator has covered
 * the whole span, reach() frames after its end. Each reading that raises highest_ also raises the
 * bar for later spans, so steady material is soon skipped. peak() reads whatever is still
 * undecided, and adding can go on after it because fed_ marks where libebur128 stopped.
 */
#include "metering/true_peak_reading.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <ebur128.h>

#include "engine/units.h"

namespace vambrix::tools {

namespace {

const double MARGIN = gainFromDecibels(TruePeakInterpolator::METER_MARGIN_DB);

}  // namespace

struct TruePeakReading::State {
    ebur128_state* meter = nullptr;
    ~State() {
        if (meter != nullptr) ebur128_destroy(&meter);
    }
};

TruePeakReading::TruePeakReading(int channels, int sampleRate)
    : state_(std::make_unique<State>()),
      channels_(channels),
      interpolator_(channels, 0.0),
      ring_(static_cast<size_t>(RING_FRAMES * channels), 0.0f),
      run_(static_cast<size_t>((SPAN_FRAMES + TruePeakInterpolator::TAPS) * channels)) {
    state_->meter = ebur128_init(static_cast<unsigned>(channels),
                                 static_cast<unsigned long>(sampleRate), EBUR128_MODE_TRUE_PEAK);
    if (state_->meter == nullptr) throw std::runtime_error("cannot start the true-peak meter");
}

TruePeakReading::~TruePeakReading() = default;

void TruePeakReading::add(const float* interleaved, size_t frames) {
    const auto channels = static_cast<size_t>(channels_);
    for (size_t i = 0; i < frames; ++i) push(interleaved + i * channels);
}

void TruePeakReading::push(const float* frame) {
    const auto channels = static_cast<size_t>(channels_);
    float* slot = &ring_[static_cast<size_t>(pushed_ % RING_FRAMES) * channels];
    for (size_t c = 0; c < channels; ++c) slot[c] = frame[c];
    ++pushed_;
    // The interpolator's figure is that of the stretch reach() frames back.
    const double figure = interpolator_.push(frame);
    // The first 16 figures belong to stretches that start before frame 0. The frames still had to
    // go in, to fill the interpolator's taps.
    if (pushed_ <= TruePeakInterpolator::reach()) return;
    spanPeak_ = std::max(spanPeak_, figure);
    const int64_t stretch = pushed_ - 1 - TruePeakInterpolator::reach();
    // Span 0 ends with stretch 255, which is complete when pushed_ is 272.
    if (stretch != (span_ + 1) * SPAN_FRAMES - 1) return;

    const int64_t first = span_ * SPAN_FRAMES, end = first + SPAN_FRAMES;
    // While highest_ is 0 this holds even for silence, so reading starts at once. With highest_ at
    // 0.9 a span is read from a figure of about 0.80. A span that peak() has already read to its
    // end is passed over.
    if (end > fed_ && std::max(spanPeak_, spanBeforePeak_) * MARGIN >= highest_) {
        readFrames(std::max(first, fed_), end);
        // Stretches that cannot come near the highest reading are not
        // interpolated.
        interpolator_.setQuietBelow(highest_ / MARGIN);
    }
    ++span_;
    spanBeforePeak_ = spanPeak_;
    spanPeak_ = 0.0;
}

void TruePeakReading::readFrames(int64_t first, int64_t end) {
    // A gap means the filter holds older frames, so up to 32 frames before `first` go in again,
    // fewer at the start of the stream.
    if (first != fed_) read(std::max<int64_t>(0, first - HISTORY_FRAMES), first, true);
    // Blocks stay within SPAN_FRAMES because run_ has room for little more: 271 undecided frames
    // go as 256 and 15.
    for (int64_t f = first; f < end; f += SPAN_FRAMES)
        read(f, std::min(end, f + SPAN_FRAMES), false);
}

void TruePeakReading::read(int64_t first, int64_t end, bool prime) {
    const auto channels = static_cast<size_t>(channels_);
    float* out = run_.data();
    for (int64_t f = first; f < end; ++f) {
        const float* slot = &ring_[static_cast<size_t>(f % RING_FRAMES) * channels];
        out = std::copy_n(slot, channels, out);
    }
    ebur128_add_frames_float(state_->meter, run_.data(), static_cast<size_t>(end - first));
    fed_ = end;
    // Priming only refills the filter; its points count towards no reading.
    if (prime) return;
    for (int c = 0; c < channels_; ++c) {
        double peak = 0.0;
        // This gives the peak of the latest add call alone, so it has to be asked after each
        // block.
        ebur128_prev_true_peak(state_->meter, static_cast<unsigned>(c), &peak);
        highest_ = std::max(highest_, peak);
    }
}

double TruePeakReading::peak() {
    // The frames of the span not decided on yet, and of the one after.
    const int64_t first = std::max(span_ * SPAN_FRAMES, fed_);
    if (pushed_ > first) readFrames(first, pushed_);
    return highest_;
}

}  // namespace vambrix::tools
