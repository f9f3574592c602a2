// The engine's view for hosts: each band's limiter read from its own two
// lanes, the side that limits more shown, and the output limiter's gain as
// it is applied.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>

#include "engine/engine.h"

namespace vambrix {
namespace {

struct LimiterLaneCase {
    int32_t limiter;  // [0] bands 2 and 3, [1] bands 4 and 5
    int32_t lane;     // band and side: left, right, then the next band's
    int32_t band;     // index of the band it belongs to (1 is band 2)
};

void PrintTo(const LimiterLaneCase& c, std::ostream* os) {
    *os << "band " << c.band + 1 << (c.lane % 2 == 0 ? " left" : " right");
}

class EngineViewLimiters : public ::testing::TestWithParam<LimiterLaneCase> {};

// Every limiter smoothed at its threshold (gain 1) but one side of one
// band, at twice its threshold (gain 1/2): only that band shows it.
TEST_P(EngineViewLimiters, ShowTheBandOfTheLaneThatLimits) {
    const LimiterLaneCase c = GetParam();
    const auto state = loadEngine();
    deriveBandValues(state->params);
    for (int32_t h = 0; h < 2; ++h) {
        const Quad& t = state->params.bands.limiterThresholdPairs[h];
        Quad& smoothB = state->signal.limiters.limiter[h].smoothB;
        const double factor[4] = {h == c.limiter && c.lane == 0 ? 2.0 : 1.0,
                                  h == c.limiter && c.lane == 1 ? 2.0 : 1.0,
                                  h == c.limiter && c.lane == 2 ? 2.0 : 1.0,
                                  h == c.limiter && c.lane == 3 ? 2.0 : 1.0};
        smoothB = Quad{t[0] * factor[0], t[1] * factor[1], t[2] * factor[2], t[3] * factor[3]};
    }
    const EngineView view = engineView(*state);
    EXPECT_EQ(view.limiterGain[0], 1.0) << "band 1 is clipped, never limited";
    for (int32_t band = 1; band < BANDS; ++band)
        EXPECT_EQ(view.limiterGain[band], band == c.band ? 0.5 : 1.0) << "band " << band + 1;
}

INSTANTIATE_TEST_SUITE_P(EachSideOfBands2To5, EngineViewLimiters,
                         ::testing::Values(LimiterLaneCase{0, 0, 1}, LimiterLaneCase{0, 1, 1},
                                           LimiterLaneCase{0, 2, 2}, LimiterLaneCase{0, 3, 2},
                                           LimiterLaneCase{1, 0, 3}, LimiterLaneCase{1, 1, 3},
                                           LimiterLaneCase{1, 2, 4}, LimiterLaneCase{1, 3, 4}));

TEST(EngineView, ShowsTheOutputLimitersAppliedGainOnTheSideThatLimitsMore) {
    const auto state = loadEngine();
    FinalLimiter& limiter = state->signal.output.limiter;
    limiter.finalLimiterGain = Pair{0.1, 0.1};  // the target the smoothers follow
    for (Pair& smoother : limiter.gainSmooth) smoother = Pair{0.2, 0.2};
    limiter.gainSmooth[FINAL_SMOOTHERS - 1] = Pair{0.7, 0.4};
    EXPECT_EQ(engineView(*state).finalLimiterGain, 0.4);
    limiter.gainSmooth[FINAL_SMOOTHERS - 1] = Pair{0.3, 0.9};
    EXPECT_EQ(engineView(*state).finalLimiterGain, 0.3);
}

// After a run every gain is the one the chain left, and the counts are the
// engine's.
TEST(EngineView, AfterAFrameShowsFiniteGainsAndTheResetCounts) {
    const auto state = loadEngine();
    const EngineView atLoad = engineView(*state);
    EXPECT_EQ(atLoad.agcGain, 1.0);
    EXPECT_EQ(atLoad.finalLimiterGain, 0.0) << "the output fades in after load";
    EXPECT_FALSE(std::isfinite(atLoad.limiterGain[1])) << "no frame has been limited yet";

    constexpr int32_t FRAMES = 64;
    float left[FRAMES], right[FRAMES];
    for (int32_t i = 0; i < FRAMES; ++i) {
        left[i] = 0.5f * static_cast<float>(std::sin(0.3 * i));
        right[i] = -0.25f * left[i];
    }
    processBlock(*state, left, right, left, right, FRAMES, REPLACE_OUTPUT, [](EngineState&) {});
    state->resets = {3, 2};
    const EngineView view = engineView(*state);
    for (int32_t band = 0; band < BANDS; ++band) {
        EXPECT_TRUE(std::isfinite(view.compressorGain[band])) << "band " << band + 1;
        EXPECT_TRUE(std::isfinite(view.limiterGain[band])) << "band " << band + 1;
    }
    EXPECT_GT(view.finalLimiterGain, 0.0);
    EXPECT_EQ(view.resets.droppedFrames, 3u);
    EXPECT_EQ(view.resets.bandResets, 2u);
}

}  // namespace
}  // namespace vambrix
