// The interpolator given a block of frames at a time gives each frame the
// figure it gives frame by frame, on bursts that start and stop at every
// place of a block (where two stretches are read side by side, and where
// the second of two is already quiet), with an odd channel left alone in
// its pair, and blocks of any size; on both compilations of its lanes,
// which give the same figures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "engine/frame.h"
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

// The compilation of the lanes an interpolator takes at construction, for
// as long as it lives; the one picked at load is put back after.
class LanesInUse {
public:
    explicit LanesInUse(ChainPath path) : ok_(useChainPath(path)) {}
    ~LanesInUse() { useChainPath(atStart_); }
    bool ok() const { return ok_; }

private:
    ChainPath atStart_ = chainPathInUse();
    bool ok_;
};

// Each frame's figure, frame by frame, from an interpolator made on `path`.
std::vector<double> frameByFrame(ChainPath path, const std::vector<float>& in, int channels,
                                 double quietBelow) {
    const LanesInUse lanes(path);
    if (!lanes.ok()) return {};
    TruePeakInterpolator oneByOne(channels, quietBelow);
    const size_t frames = in.size() / static_cast<size_t>(channels);
    std::vector<double> figures(frames);
    for (size_t i = 0; i < frames; ++i)
        figures[i] = oneByOne.push(&in[i * static_cast<size_t>(channels)]);
    return figures;
}

TEST(TruePeakInterpolator, ABlockGivesEachFrameTheFigureFrameByFrameGives) {
    constexpr double QUIET_BELOW = 0.5;
    for (const ChainPath path : {ChainPath::Baseline, ChainPath::Avx2}) {
        if (!chainPathAvailable(path)) continue;
        SCOPED_TRACE(path == ChainPath::Avx2 ? "AVX2 lanes" : "baseline lanes");
        for (const int channels : {1, 2, 3}) {
            SCOPED_TRACE(channels);
            const std::vector<float> in = bursts(channels);
            const size_t frames = in.size() / static_cast<size_t>(channels);
            const std::vector<double> expected = frameByFrame(path, in, channels, QUIET_BELOW);
            if (path == ChainPath::Avx2) {
                EXPECT_EQ(expected, frameByFrame(ChainPath::Baseline, in, channels, QUIET_BELOW))
                    << "the two compilations give the same figures";
            }
            const LanesInUse lanes(path);
            TruePeakInterpolator inBlocks(channels, QUIET_BELOW);
            std::vector<double> got(frames);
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
}

}  // namespace
}  // namespace vambrix::tools::test
