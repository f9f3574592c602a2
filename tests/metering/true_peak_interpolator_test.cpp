// The interpolator given a block of frames at a time gives each frame the
// figure it gives frame by frame, on bursts that start and stop at every
// place of a block (where two stretches are read side by side, and where
// the second of two is already quiet), with an odd channel left alone in
// its pair, and blocks of any size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "metering/true_peak_interpolator.h"

namespace vambrix::tools::test {
namespace {

// Bursts of a bright tone, of lengths 1 to 40 frames, with gaps of 1 to
// 45 frames under the level that is interpolated.
std::vector<float> bursts(int channels) {
    std::vector<float> samples;
    int64_t frame = 0;
    for (int burst = 1; burst <= 40; ++burst) {
        for (int i = 0; i < burst; ++i, ++frame)
            for (int c = 0; c < channels; ++c)
                samples.push_back(static_cast<float>(
                    (c % 2 == 0 ? 0.9 : -0.7) *
                    std::sin(2.0 * std::numbers::pi * 0.37 * static_cast<double>(frame + c))));
        for (int i = 0; i < (burst * 7) % 45 + 1; ++i, ++frame)
            for (int c = 0; c < channels; ++c) samples.push_back(0.01f);
    }
    return samples;
}

TEST(TruePeakInterpolator, ABlockGivesEachFrameTheFigureFrameByFrameGives) {
    constexpr double QUIET_BELOW = 0.5;
    for (const int channels : {1, 2, 3}) {
        SCOPED_TRACE(channels);
        const std::vector<float> in = bursts(channels);
        const size_t frames = in.size() / static_cast<size_t>(channels);
        TruePeakInterpolator oneByOne(channels, QUIET_BELOW), inBlocks(channels, QUIET_BELOW);
        std::vector<double> expected(frames), got(frames);
        for (size_t i = 0; i < frames; ++i)
            expected[i] = oneByOne.push(&in[i * static_cast<size_t>(channels)]);
        const size_t sizes[] = {1, 2, 3, 5, 64, 7, 33, 2, 1, 100};
        for (size_t i = 0, n = 0; i < frames; ++n) {
            const size_t count = std::min(sizes[n % std::size(sizes)], frames - i);
            inBlocks.push(&in[i * static_cast<size_t>(channels)], count, &got[i]);
            i += count;
        }
        int64_t interpolated = 0;
        for (size_t i = 0; i < frames; ++i) {
            ASSERT_EQ(got[i], expected[i]) << "frame " << i;
            interpolated += expected[i] > QUIET_BELOW;
        }
        EXPECT_GT(interpolated, 100);  // the bursts were read, not skipped
    }
}

}  // namespace
}  // namespace vambrix::tools::test
