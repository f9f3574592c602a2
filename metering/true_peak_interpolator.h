// The peaks between samples: each stretch from one sample to the next,
// interpolated at four times the sample rate by a Kaiser-windowed sinc of
// 32 taps (one polyphase branch per point between two samples), with the
// top of a parabola where a point is a local peak of the magnitude.
//
// Channels go through in pairs, each pair's points side by side in the
// lanes of one vector (or two, on the baseline instruction set); the
// sums are the same steps in the same order on both compilations, so
// both give the same figures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vambrix::tools {

class TruePeakInterpolator {
public:
    // Points per sample.
    static constexpr int FACTOR = 4;
    static constexpr int32_t TAPS = 32;

    // `quietBelow`: a peak at or below this level needs no exact figure;
    // stretches whose every sample within reach is low enough that no
    // point between can rise above it are not interpolated.
    TruePeakInterpolator(int channels, double quietBelow);

    // Frames the interpolation reaches ahead: push() reads the stretch
    // that starts this many frames before the frame pushed.
    static constexpr int32_t reach() { return TAPS / 2; }

    // The most the band-limited curve through the samples can rise above
    // the largest sample within reach of it (the largest sum of the
    // filter's magnitudes at any point between two samples).
    double overshootBound() const { return overshootBound_; }

    // A new `quietBelow`.
    void setQuietBelow(double quietBelow);

    // libebur128's readings of a stretch came at most 0.3 dB over this
    // interpolator's figure (clipped tones and bright noise at 44.1 to
    // 96 kHz): a stretch whose figure lies more than this under a level
    // does not read above it there either.
    static constexpr double METER_MARGIN_DB = 1.0;

    // The inner step is the compilation the engine's signal chain runs at
    // construction (see engine/frame.h's chainPathInUse).
    //
    // Takes one frame of `channels` samples; returns the highest magnitude,
    // over all channels, of the stretch from the sample reach() frames back
    // (included) to the next one, or a figure at or below `quietBelow`
    // when that stretch cannot rise above it.
    double push(const float* frame);
    // push() on each of `count` frames, one after the other, each figure
    // into `peaks`; two loud stretches in a row are interpolated side by
    // side.
    void push(const float* frames, size_t count, double* peaks);

    // One frame's lanes: a pair's first channel in lanes 0-3, the second
    // in lanes 4-7.
    static constexpr size_t LANES = 8;

private:
    // Frames kept per pair: the stretch's taps and the one before them,
    // whose points a stretch after a quiet one starts from, and one more,
    // so that a stretch can be read after the next frame has come.
    static constexpr int32_t RING = TAPS + 2;

    // The frame into the ring at `slot`, and whether a stretch within its
    // reach can rise above quietBelow.
    bool store(const float* frame, int32_t slot);
    // The slot the next frame goes to, and the one after it next.
    int32_t nextSlot() {
        const int32_t slot = next_;
        next_ = next_ + 1 == RING ? 0 : next_ + 1;
        return slot;
    }
    // The first of the last RING - 1 frames when the newest is at `slot`:
    // the stretch's taps are the last TAPS of them.
    static int32_t runStart(int32_t slot) {
        return slot >= TAPS ? slot - TAPS : slot + RING - TAPS;
    }
    // The figure of the stretch whose last tap is at `slot`; `wasQuiet`: the
    // stretch before was not interpolated.
    double peakAt(int32_t slot, bool wasQuiet);
    // peakAt() and the same for the next stretch, whose frame is in too,
    // side by side: both figures into `peaks`.
    void peaksAt(int32_t slot, bool wasQuiet, double* peaks);

    int channels_;
    int pairs_;
    double overshootBound_;
    // A sample above this can lift a point above quietBelow.
    float loudSample_;
    int32_t framesSinceLoud_ = TAPS;
    // For each tap, oldest first, its weight in lanes (the sample itself,
    // then the three points after it, for both channels of a pair).
    std::vector<float> weights_;
    // Per pair the last RING frames, each channel's sample repeated over its
    // four lanes, written twice (at i and at i + RING) so that they can
    // always be read as one run.
    std::vector<float> history_;
    int32_t next_ = 0;
    // Per pair the lanes of the stretch before.
    std::vector<float> lastPoints_;
    // The inner steps of the compilation the engine ran when this was made.
    void (*pointsStep_)(const float*, const float*, float*);
    float (*peakStep_)(const float*, const float*, float*);
    void (*peaksStep_)(const float*, const float*, float*, float*);
};

}  // namespace vambrix::tools
