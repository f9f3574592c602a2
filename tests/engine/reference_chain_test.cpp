// The engine against the plain account of the signal chain in
// reference_chain.cpp: the same output bits, frame by frame, for program
// material under many different settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/engine_params.h"
#include "engine/engine_state.h"
#include "engine/frame.h"
#include "tests/engine/reference_chain.h"
#include "tests/support/program_signal.h"

namespace vambrix {
namespace {

// A file value for every key, drawn from the range a person would write.
double drawFileValue(const ParamKey& key, testing::TestRandom& rng) {
    const auto between = [&](double lo, double hi) { return lo + (hi - lo) * rng.unit(); };
    const std::string_view k = key.key;
    // Keys caught by name here never reach the switch on their rule, so a special range has to
    // come before the general one.
    if (k.starts_with("OutSwitch")) return rng.unit() < 0.8 ? 1.0 : 0.0;
    if (k == "StFilter") return rng.unit() < 0.5 ? 1.0 : 0.0;
    if (k.starts_with("stereo")) return between(-1.0, 2.0);
    if (k.starts_with("Coupling")) return between(0.0, 1.0);
    // About one draw in five is exactly 0.5, the rate that turns the AGC off; a continuous draw
    // would practically never hit it.
    if (k == "AGC_release") return rng.unit() < 0.2 ? 0.5 : between(0.05, 3.0);
    if (k == "AGC_threshold_gate" || k == "bx_threshold_gate") return between(-70.0, -20.0);
    if (k == "FinalGain" || k == "in_drive") return between(-6.0, 18.0);
    if (k == "AGC_maxamp") return between(0.0, 25.0);
    if (k.ends_with("output_mix")) return between(-6.0, 3.0);
    switch (key.rule) {
        case ParamRule::Level: return between(-30.0, 0.0);
        // Zero gets a draw of its own, since the range beside it starts at 0.0005.
        case ParamRule::Time: return rng.unit() < 0.05 ? 0.0 : between(0.0005, 2.0);
        case ParamRule::RisingRate:
        case ParamRule::FallingRate: return between(0.05, 5.0);
        case ParamRule::Count: return rng.between(-1, 30000);
        case ParamRule::Lookahead: return rng.between(0, 2200);
        case ParamRule::Emphasis: return rng.unit() < 0.3 ? 0.0 : between(0.0, 100.0);
        case ParamRule::Plain: return between(0.0, 1.0);
    }
    return 0.0;
}

EngineParams drawParams(uint32_t seed) {
    testing::TestRandom rng(seed);
    EngineParams p = defaultEngineParams();
    // Every key is overwritten in the order of paramKeys(), so one seed gives the same settings on
    // each run. deriveBandValues follows once all the file values are in place.
    for (const ParamKey& key : paramKeys()) storeFileValue(p, key, drawFileValue(key, rng));
    deriveBandValues(p);
    return p;
}

class AgainstTheReference : public ::testing::TestWithParam<uint32_t> {};

TEST_P(AgainstTheReference, GivesTheSameOutputBits) {
    const uint32_t seed = GetParam();
    EngineParams p = seed == 0 ? defaultEngineParams() : drawParams(seed);
    if (seed == 0) p.OutSwitchB1 = p.OutSwitchB2 = p.OutSwitchB3 = p.OutSwitchB4 = p.OutSwitchB5 = 1;
    auto engine = loadEngine();
    engine->params = p;
    auto chain = std::make_unique<reference::Chain>();

    const testing::StereoBuffer in = testing::programSignal(3 * 44100, seed + 100);
    testing::TestRandom changes(seed + 7);
    for (int32_t n = 0; n < in.frames(); ++n) {
        // Settings change before frames 19999, 39999 and so on to 119999, six times in 132300
        // frames. The engine holds its settings in params while the reference takes p with each
        // call, so both must change before the frame runs.
        if (n % 20000 == 19999) {
            // Settings change while audio runs, as a refresh would make them.
            p = drawParams(changes.next());
            engine->params = p;
        }
        const double l = in.left[static_cast<size_t>(n)], r = in.right[static_cast<size_t>(n)];
        const StereoValue got = runSignalFrame(*engine, l, r);
        const reference::Output want = reference::runFrame(*chain, p, l, r);
        // Exact equality, with no tolerance. Both sides carry state from frame to frame, so a
        // difference can spread; ASSERT stops at the frame where it first shows.
        ASSERT_EQ(got.left, want.left) << "frame " << n;
        ASSERT_EQ(got.right, want.right) << "frame " << n;
        // Gains inside the chain are compared as well, to catch a difference the output does not
        // show yet and to tell which stage it comes from.
        ASSERT_EQ(engine->signal.input.agcGain, chain->agcGain) << "frame " << n;
        for (int32_t b = 0; b < 5; ++b) {
            ASSERT_EQ(engine->signal.compressors.compGain[b], chain->compGain[b])
                << "band " << b + 1 << " frame " << n;
        }
    }
}

// Seed 0 runs the defaults with every band on.
INSTANTIATE_TEST_SUITE_P(Settings, AgainstTheReference, ::testing::Range(0u, 12u));

}  // namespace
}  // namespace vambrix
