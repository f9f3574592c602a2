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
    std::vector<Seen> run(int32_t frames) { return runWritingAhead(frames, 1); }

    // The same with the samples of `ahead` frames at a time written before
    // the first of them reads the lines, as the signal chain writes a
    // chunk's.
    std::vector<Seen> runWritingAhead(int32_t frames, int32_t ahead) {
        std::vector<Seen> seen;
        for (int32_t from = 0; from < frames; from += ahead) {
            const int32_t to = from + ahead < frames ? from + ahead : frames;
            std::vector<int32_t> writePos;
            for (int32_t n = from; n < to; ++n) {
                // Never zero: every sample tells its frame and its channel.
                double band[BAND_CHANNELS];
                for (int32_t ch = 0; ch < BAND_CHANNELS; ++ch) band[ch] = (1.0 + n) * (ch + 1);
                writeLookahead(*lines_, band);
                writePos.push_back(lookaheadWritePos(*lines_));
            }
            for (int32_t n = from; n < to; ++n) {
                const LookaheadLines& lines = *lines_;
                seen.push_back({(1.0 + n) * (BAND3L + 1), delayedSample(lines, BAND3L),
                                tappedSample(lines, BAND3L, 0), tappedSample(lines, BAND5L, 2),
                                lookaheadReadPos(lines), writePos[static_cast<size_t>(n - from)]});
                advanceLookahead(*lines_, params_);
            }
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
        // The next frame's slot lies the frames written ahead behind the
        // read slot.
        ASSERT_EQ(s.readPos, (s.writePos + LOOKAHEAD_WRITE_AHEAD) % LOOKAHEAD_SLOTS) << n;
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
    EXPECT_EQ(seen[0].atTap3, 0.0) << "in the first frame every tap is the read slot";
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

// Written up to LOOKAHEAD_WRITE_AHEAD frames ahead, the lines give every
// frame the samples they give it written frame by frame: no frame written
// ahead takes a slot that the delayed sample or a tap at the shortest or
// the longest look-ahead still has to read.
TEST_F(LookaheadLinesTest, FramesWrittenAheadLeaveEveryReadAsFrameByFrame) {
    for (const int32_t lookahead : {0, 1, 2200}) {
        params_.detectorlookahead3 = lookahead;
        params_.detectorlookahead5 = 2200 - lookahead;
        deriveBandValues(params_);
        lines_ = std::make_unique<LookaheadLines>();
        const std::vector<Seen> byFrame = run(7000);
        for (const int32_t ahead : {2, 63, LOOKAHEAD_WRITE_AHEAD}) {
            SCOPED_TRACE(testing::Message()
                         << "look-ahead " << lookahead << ", " << ahead << " ahead");
            lines_ = std::make_unique<LookaheadLines>();
            const std::vector<Seen> written = runWritingAhead(7000, ahead);
            for (size_t n = 0; n < byFrame.size(); ++n) {
                ASSERT_EQ(written[n].atRead, byFrame[n].atRead) << "frame " << n;
                ASSERT_EQ(written[n].atTap3, byFrame[n].atTap3) << "frame " << n;
                ASSERT_EQ(written[n].atTap5, byFrame[n].atTap5) << "frame " << n;
            }
        }
    }
}

// A reset clears what was written, wherever the positions have got to.
TEST_F(LookaheadLinesTest, AResetLeavesLinesAsAtLoad) {
    for (const int32_t frames : {1, 2, 700, LOOKAHEAD_LENGTH - 1, LOOKAHEAD_LENGTH,
                                 LOOKAHEAD_SLOTS - 1, LOOKAHEAD_SLOTS, LOOKAHEAD_SLOTS + 1, 5000}) {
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
