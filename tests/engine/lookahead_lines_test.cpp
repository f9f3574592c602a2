// The look-ahead lines: written with each frame's band samples, read at the
// delayed slot and at the detector taps of bands 3 to 5, cleared at reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "engine/engine_params.h"
#include "engine/lookahead_lines.h"

namespace vambrix {
namespace {

// The lines delay every band by 2204 frames, and the detector taps of bands
// 3 to 5 read their look-ahead ahead of that.
class LookaheadLinesTest : public ::testing::Test {
protected:
    // Frame n's band samples are recorded before the advance, with the
    // positions the compressors and limiters see in that frame.
    struct Seen {
        double band3L;
        double atRead;
        double atTap3;
        double atTap5;
        int32_t readPos, writePos;
    };
    std::vector<Seen> run(int32_t frames) {
        std::vector<Seen> seen;
        for (int32_t n = 0; n < frames; ++n) {
            // Never zero: every sample tells its frame and its channel.
            double band[BAND_CHANNELS];
            for (int32_t ch = 0; ch < BAND_CHANNELS; ++ch) band[ch] = (1.0 + n) * (ch + 1);
            writeLookahead(*lines_, band);
            const LookaheadLines& lines = *lines_;
            seen.push_back({band[BAND3L], delayedSample(lines, BAND3L),
                            tappedSample(lines, BAND3L, 0), tappedSample(lines, BAND5L, 2),
                            lookaheadReadPos(lines), lookaheadWritePos(lines)});
            advanceLookahead(*lines_, params_);
        }
        return seen;
    }

    EngineParams params_ = defaultEngineParams();
    std::unique_ptr<LookaheadLines> lines_ = std::make_unique<LookaheadLines>();
};

TEST_F(LookaheadLinesTest, TheReadSlotHoldsTheSampleOf2204FramesBefore) {
    const std::vector<Seen> seen = run(6000);
    for (int32_t n = 0; n < 6000; ++n) {
        const Seen& s = seen[static_cast<size_t>(n)];
        ASSERT_EQ(s.readPos, (s.writePos + 1) % LOOKAHEAD_LENGTH) << n;
        const double expected = n < 2204 ? 0.0 : seen[static_cast<size_t>(n - 2204)].band3L;
        ASSERT_EQ(s.atRead, expected) << "frame " << n;
    }
}

struct TapCase {
    int32_t lookahead;
    int32_t framesBehind;  // 2204 - look-ahead
};

void PrintTo(const TapCase& c, std::ostream* os) {
    *os << "look-ahead " << c.lookahead << " -> " << c.framesBehind << " frames behind";
}

class DetectorTap : public LookaheadLinesTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(DetectorTap, ReadsItsLookaheadAheadOfTheDelayedAudio) {
    params_.detectorlookahead3 = GetParam().lookahead;
    deriveBandValues(params_);
    const std::vector<Seen> seen = run(5000);
    const int32_t behind = GetParam().framesBehind;
    EXPECT_EQ(seen[0].atTap3, 0.0) << "in the first frame every tap is slot 0";
    for (int32_t n = 1; n < 5000; ++n) {
        const double expected = n < behind ? 0.0 : seen[static_cast<size_t>(n - behind)].band3L;
        ASSERT_EQ(seen[static_cast<size_t>(n)].atTap3, expected) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Lookaheads, DetectorTap,
                         ::testing::Values(TapCase{0, 2204}, TapCase{661, 1543},
                                           TapCase{2200, 4}, TapCase{1, 2203}));

TEST_F(LookaheadLinesTest, ALookaheadChangeTakesEffectInTheNextFrame) {
    std::vector<Seen> seen = run(3000);
    params_.detectorlookahead3 = 100;  // changed after frame 2999
    deriveBandValues(params_);
    const std::vector<Seen> later = run(2);
    // Frame 3000 reads the tap placed at the end of frame 2999, with 661.
    EXPECT_EQ(later[0].atTap3, seen[3000 - 1543].band3L);
    // Frame 3001 uses the new look-ahead.
    seen.insert(seen.end(), later.begin(), later.end());
    EXPECT_EQ(later[1].atTap3, seen[3001 - 2104].band3L);
}

// A reset clears what was written, wherever the positions have got to.
TEST_F(LookaheadLinesTest, AResetLeavesLinesAsAtLoad) {
    for (const int32_t frames : {1, 2, 700, LOOKAHEAD_LENGTH - 1, LOOKAHEAD_LENGTH, 5000}) {
        SCOPED_TRACE(frames);
        lines_ = std::make_unique<LookaheadLines>();
        run(frames);
        resetLookaheadToLoad(*lines_);
        const auto atLoad = std::make_unique<LookaheadLines>();
        EXPECT_EQ(std::memcmp(lines_.get(), atLoad.get(), sizeof(LookaheadLines)), 0);
    }
}

}  // namespace
}  // namespace vambrix
