// The true peak as libebur128, the meter the renderer reports with, reads
// it: the frames go to it in groups of GROUP_FRAMES, and with the last
// frame of each group comes the highest magnitude of the points its own
// oversampling made from the group (the samples included). Its points lag
// the frames by a few frames (6 at 44.1 and 48 kHz, 12 at 96 kHz), so a
// reading covers the points from LAG_FRAMES back to the frame pushed.
//
// The meter reads only groups near a stretch the caller marks as watched:
// elsewhere nothing is read, and before the next group it reads, the
// meter is given the frames before that group again, so that its points
// are those of the whole stream. Below the lowest rate the renderer
// measures, it reads nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vambrix::tools {

class MeterPeaks {
public:
    MeterPeaks(int channels, int sampleRate);
    ~MeterPeaks();
    MeterPeaks(const MeterPeaks&) = delete;
    MeterPeaks& operator=(const MeterPeaks&) = delete;

    static constexpr int GROUP_FRAMES = 16;
    static constexpr int32_t LAG_FRAMES = GROUP_FRAMES + 12;

    // One frame of `channels` samples in, and whether the stretch from it
    // to the next is watched; at the last frame of a group that has a
    // watched stretch within the meter's reach, the highest magnitude read
    // over the group and all channels, else 0.
    double push(const float* frame, bool watched) {
        if (!metering_) return 0.0;
        const auto channels = static_cast<size_t>(channels_);
        float* slot = &ring_[static_cast<size_t>(pushed_ & (RING_FRAMES - 1)) * channels];
        for (size_t c = 0; c < channels; ++c) slot[c] = frame[c];
        ++pushed_;
        framesSinceWatched_ = watched ? 0 : std::min(framesSinceWatched_ + 1, UNREAD_AFTER_FRAMES);
        if (++grouped_ < GROUP_FRAMES) return 0.0;
        grouped_ = 0;
        return readGroup();
    }

private:
    // Frames before a point that the meter's filter takes in (24 at
    // 96 kHz), with room to spare: a group is read when a watched stretch
    // lies within it or this many frames before, and the meter is given
    // this many frames again before a group read after one that was not.
    static constexpr int32_t HISTORY_FRAMES = 32;
    static constexpr int32_t RING_FRAMES = 64;
    static_assert(RING_FRAMES >= HISTORY_FRAMES + GROUP_FRAMES);
    static_assert((RING_FRAMES & (RING_FRAMES - 1)) == 0, "a power of two, for the slot's mask");
    // Groups go on being read this long after a watched stretch: a group
    // read a little longer costs less than giving the meter its history
    // again soon after.
    static constexpr int32_t UNREAD_AFTER_FRAMES = 2 * HISTORY_FRAMES + GROUP_FRAMES;

    // `frames` frames from the one `back` frames before the next, oldest
    // first, into `out`.
    void copyFrames(int32_t back, int32_t frames, float* out) const;
    // At the end of a group: what push() returns there.
    double readGroup();

    struct State;
    std::unique_ptr<State> state_;
    bool metering_ = false;  // a meter to read: the rate is one it measures
    int channels_;
    std::vector<float> ring_;
    std::vector<float> group_;
    int64_t pushed_ = 0;
    int grouped_ = 0;
    int32_t framesSinceWatched_ = UNREAD_AFTER_FRAMES;
    bool primed_ = true;  // the meter starts from silence, as the stream does
};

}  // namespace vambrix::tools
