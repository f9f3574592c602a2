// The whole frame under settings that take values out of the finite
// numbers: the engine against the plain account of the chain, its guard
// against output a float cannot hold, the level memories that recover once
// the file is mended, and counters that a settings value could overflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_params.h"
#include "engine/frame.h"
#include "settings/refresh.h"
#include "tests/engine/reference_chain.h"
#include "tests/engine/support/engine_fixture.h"
#include "tests/support/program_signal.h"
#include "tests/engine/support/tone_meter.h"

namespace vambrix {
namespace {

using testing::ONE_SECOND;

enum class Signal { Tone, Program };

// A 1 kHz sine at -20 dBFS, or program material.
class Source {
public:
    Source(Signal kind, int32_t frames)
        : kind_(kind), program_(kind == Signal::Program ? testing::programSignal(frames, 31)
                                                        : testing::StereoBuffer{}) {}
    StereoValue at(int32_t n) const {
        if (kind_ == Signal::Program) {
            return {program_.left[static_cast<size_t>(n)], program_.right[static_cast<size_t>(n)]};
        }
        const float x = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 1000 * n / 44100));
        return {x, x};
    }

private:
    Signal kind_;
    testing::StereoBuffer program_;
};

// The shipped default preset: every key at its default, every band on.
std::string defaultPreset() {
    std::ifstream in(VAMBRIX_DEFAULT_PRESET);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool fitsFloat(double x) { return std::isfinite(static_cast<float>(x)); }

double rms(const std::vector<double>& x, size_t from, size_t to) {
    double sum = 0;
    for (size_t n = from; n < to; ++n) sum += x[n] * x[n];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// What the last second of output holds.
enum class Heard { Sound, Silence, Either };

struct HostileCase {
    const char* line;
    Signal signal;
    int32_t seconds;
    Heard heard;
    // Some of its frames give output a float cannot hold.
    bool silenced;
};

std::ostream& operator<<(std::ostream& os, const HostileCase& c) { return os << c.line; }

class FrameTest : public testing::EngineFixture {};

class UnderHostileSettings : public testing::EngineFixture,
                             public ::testing::WithParamInterface<HostileCase> {};

// Held for the whole input, each file gives exactly the output of the
// chain's arithmetic: a level memory that runs away while the output stays
// finite changes nothing, and only output a float cannot hold is silenced.
TEST_P(UnderHostileSettings, TheEngineGivesTheChainsOwnOutput) {
    const HostileCase& c = GetParam();
    writeSettings(defaultPreset() + c.line + "\n");
    refreshSettings(engine(), paths());
    auto chain = std::make_unique<reference::Chain>();
    const int32_t frames = c.seconds * ONE_SECOND;
    const Source source(c.signal, frames);
    std::vector<double> left(static_cast<size_t>(frames));
    uint64_t silenced = 0;
    for (int32_t n = 0; n < frames; ++n) {
        const StereoValue in = source.at(n);
        const StereoValue got = runFrame(in.left, in.right);
        const reference::Output want = reference::runFrame(*chain, params(), in.left, in.right);
        ASSERT_EQ(got.left, want.left) << "frame " << n;
        ASSERT_EQ(got.right, want.right) << "frame " << n;
        ASSERT_TRUE(fitsFloat(got.left) && fitsFloat(got.right)) << "frame " << n;
        if (want.silenced) ++silenced;
        ASSERT_EQ(engine().resets.droppedFrames, silenced) << "frame " << n;
        left[static_cast<size_t>(n)] = got.left;
    }
    // The file is held: no settings change, no reset at one.
    EXPECT_EQ(engine().resets.bandResets, 0u);
    if (c.silenced) {
        EXPECT_GT(silenced, 0u);
    } else {
        EXPECT_EQ(silenced, 0u);
    }
    const size_t end = left.size();
    const double lastSecond = rms(left, end - ONE_SECOND, end);
    if (c.heard == Heard::Sound) {
        EXPECT_GT(lastSecond, 0.01);
    } else if (c.heard == Heard::Silence) {
        EXPECT_EQ(lastSecond, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, UnderHostileSettings,
    ::testing::Values(HostileCase{"GateLevelDetector_detecttime = -0.05", Signal::Tone, 4, Heard::Sound, false},
                      HostileCase{"AGC_detect_time = -0", Signal::Tone, 4, Heard::Sound, false},
                      HostileCase{"AGC_detect_time = -0.001", Signal::Tone, 4, Heard::Sound, false},
                      HostileCase{"AGC_detect_time = -0.001", Signal::Program, 4, Heard::Sound, false},
                      HostileCase{"b2_limiter_threshold = -8000", Signal::Program, 3, Heard::Silence, true},
                      HostileCase{"FinalGain = 1000", Signal::Program, 2, Heard::Either, true},
                      HostileCase{"OutSwitchB4 = -1e50", Signal::Program, 2, Heard::Either, true},
                      HostileCase{"in_drive = 3100", Signal::Program, 12, Heard::Either, true},
                      HostileCase{"in_drive = 700", Signal::Program, 3, Heard::Either, false},
                      HostileCase{"Coupling21 = 1e300", Signal::Program, 3, Heard::Either, false},
                      HostileCase{"b4_threshold = 700", Signal::Program, 3, Heard::Either, false}));

// With an AGC detector that has run to infinity, the AGC attacks in every
// frame: once its gain has come down from its start the output falls by
// about the attack rate, 0.5 dB a second, instead of falling silent.
TEST_F(FrameTest, AnInfiniteAgcLevelFadesTheToneAtTheAttackRate) {
    writeSettings(defaultPreset() + "AGC_detect_time = -0\n");
    refreshSettings(engine(), paths());
    const Source tone(Signal::Tone, 0);
    std::vector<double> left;
    for (int32_t n = 0; n < 22 * ONE_SECOND; ++n) {
        const double gainBefore = signal().input.agcGain;
        left.push_back(runFrame(tone.at(n).left, tone.at(n).right).left);
        ASSERT_EQ(signal().input.agcGain, gainBefore * params().AGC_attack) << "frame " << n;
    }
    const double at16 = testing::gainDb(rms(left, 16 * ONE_SECOND, 17 * ONE_SECOND));
    const double at21 = testing::gainDb(rms(left, 21 * ONE_SECOND, 22 * ONE_SECOND));
    EXPECT_NEAR(at16 - at21, 2.5, 0.3);
    EXPECT_TRUE(std::isinf(signal().input.agcLevel));
}

// What the engine gives for the tone, frame by frame.
struct ToneRun {
    std::vector<double> left;
    std::vector<double> agcGain;
    std::vector<double> gateLevel;
};

// The hostile line stays in the file for a given time, long enough for its
// memory to have left the finite numbers; the tone plays on after it.
struct MendCase {
    const char* line;
    int32_t hostileFrames;
    int32_t runFrames;
};

std::ostream& operator<<(std::ostream& os, const MendCase& c) { return os << c.line; }

constexpr int32_t REFRESH_PERIOD = REFRESH_INTERVAL + 2;
// Long enough for the AGC detector (1 s) to forget its value at load.
constexpr int32_t SETTLING_FRAMES = 5 * ONE_SECOND;
constexpr double AGC_RELEASE_DB_PER_S = 0.2;  // the default
// On the tone the AGC of a plain engine has reached its threshold by then.
constexpr int32_t PLAIN_RUN_FRAMES = 104 * ONE_SECOND;

class AfterTheFileIsMended : public testing::EngineFixture,
                             public ::testing::WithParamInterface<MendCase> {
protected:
    ToneRun run(const std::string& firstFile, int32_t hostileFrames, int32_t runFrames) {
        writeSettings(firstFile);
        refreshSettings(engine(), paths());
        const Source tone(Signal::Tone, 0);
        ToneRun r;
        for (int32_t n = 0; n < runFrames; ++n) {
            if (n == hostileFrames) writeSettings(defaultPreset());
            const StereoValue in = tone.at(n);
            r.left.push_back(runFrame(in.left, in.right).left);
            r.agcGain.push_back(signal().input.agcGain);
            r.gateLevel.push_back(signal().output.gateLevel);
        }
        return r;
    }
};

// Once the hostile line is gone, the next refresh brings the plain
// coefficients back; the lost memory starts again from its value at load,
// and after its detector has settled the AGC releases at its own rate from
// the gain it had reached. From then on the output is that of an engine
// that never saw the line.
TEST_P(AfterTheFileIsMended, SoundReturnsWithinARefreshTheSettlingAndTheRelease) {
    const MendCase& c = GetParam();
    static const ToneRun plain = run(defaultPreset(), 0, PLAIN_RUN_FRAMES);
    resetEngineToLoad(engine());
    const ToneRun mended = run(defaultPreset() + c.line + "\n", c.hostileFrames, c.runFrames);

    const int32_t refreshed = (c.hostileFrames / REFRESH_PERIOD + 1) * REFRESH_PERIOD;
    const int32_t settled = refreshed + SETTLING_FRAMES;
    // The AGC gain left behind by the lost detector, if any, climbs at the
    // release rate to where the plain engine's gain comes to rest.
    const size_t atSettled = static_cast<size_t>(settled);
    const double gainDbAtSettled = testing::gainDb(mended.agcGain[atSettled]);
    const bool behind = testing::gainDb(plain.agcGain[atSettled]) - gainDbAtSettled > 0.05;
    const double releaseDb = behind ? testing::gainDb(plain.agcGain.back()) - gainDbAtSettled : 0.0;
    const int32_t releaseFrames = static_cast<int32_t>(releaseDb / AGC_RELEASE_DB_PER_S * ONE_SECOND);
    const int32_t normal = settled + releaseFrames + ONE_SECOND;
    ASSERT_LT(normal + 2 * ONE_SECOND, c.runFrames);

    for (int32_t n = normal; n + testing::TENTH_SECOND <= c.runFrames; n += testing::TENTH_SECOND) {
        const size_t from = static_cast<size_t>(n), to = from + testing::TENTH_SECOND;
        ASSERT_NEAR(testing::gainDb(mended.agcGain[from]), testing::gainDb(plain.agcGain[from]), 0.1)
            << "frame " << n;
        ASSERT_TRUE(std::isfinite(mended.gateLevel[from])) << "frame " << n;
        ASSERT_NEAR(testing::gainDb(mended.gateLevel[from]), testing::gainDb(plain.gateLevel[from]),
                    0.1)
            << "frame " << n;
        ASSERT_NEAR(testing::gainDb(rms(mended.left, from, to)), testing::gainDb(rms(plain.left, from, to)),
                    0.1)
            << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, AfterTheFileIsMended,
                         ::testing::Values(
                             // The gate's power runs to -infinity only after about 36 s.
                             MendCase{"GateLevelDetector_detecttime = -0.05", 40 * ONE_SECOND,
                                      50 * ONE_SECOND},
                             MendCase{"AGC_detect_time = -0", 2 * ONE_SECOND, PLAIN_RUN_FRAMES},
                             MendCase{"AGC_detect_time = -0.001", 2 * ONE_SECOND, PLAIN_RUN_FRAMES}));

// Settings far out of range take a band's level memory far beyond
// anything the input could give, yet keep it finite: a release time below
// zero gives the memory of band 1 or 2 a coefficient above 1, a huge
// coupling, drive or threshold raises its level. It would need hundreds of
// release times to come down, at the gate release's pace while the output
// stays quiet. Once the file is mended the memory starts again from its
// value at load with the refresh that brings the plain settings back.
struct RunawayCase {
    const char* line;
    int32_t band;
};

std::ostream& operator<<(std::ostream& os, const RunawayCase& c) { return os << c.line; }

class ARunawayLevel : public testing::EngineFixture,
                      public ::testing::WithParamInterface<RunawayCase> {};

TEST_P(ARunawayLevel, StartsAgainFromItsValueAtLoadWithTheMendingRefresh) {
    const RunawayCase& c = GetParam();
    constexpr int32_t HOSTILE_FRAMES = 10 * ONE_SECOND;
    constexpr int32_t REFRESHES = REFRESH_INTERVAL + 2;
    const Source program(Signal::Program, HOSTILE_FRAMES + 2 * REFRESHES);
    writeSettings(defaultPreset() + c.line + "\n");
    refreshSettings(engine(), paths());
    int32_t n = 0;
    double ranTo = 0;  // the most the level reached, finite
    for (; n < HOSTILE_FRAMES; ++n) {
        runFrame(program.at(n).left, program.at(n).right);
        const double level = laneOf(signal().compressors.compLevel, c.band);
        if (std::isfinite(level)) ranTo = std::max(ranTo, level);
    }
    ASSERT_GT(ranTo, LOST_LEVEL);
    EXPECT_EQ(engine().resets.bandResets, 0u) << "the file held as it is";

    writeSettings(defaultPreset());
    for (; n < HOSTILE_FRAMES + 2 * REFRESHES; ++n) runFrame(program.at(n).left, program.at(n).right);
    EXPECT_LT(laneOf(signal().compressors.compLevel, c.band), 10.0);
    EXPECT_EQ(engine().resets.bandResets, 1u) << "one change of settings";
    if (c.band < 2) {
        EXPECT_LT(signal().compressors.compLevelSmooth[c.band], 10.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, ARunawayLevel,
                         ::testing::Values(RunawayCase{"b1_release = -0.05", 0},
                                           RunawayCase{"b2_release = -0.05", 1},
                                           RunawayCase{"Coupling21 = 1e300", 0},
                                           RunawayCase{"Coupling43 = 1e300", 2},
                                           RunawayCase{"in_drive = 700", 4},
                                           RunawayCase{"b4_threshold = 700", 3},
                                           // The output is silenced again and again, so the
                                           // chain is at its values at load when the file is
                                           // mended; what the lines still hold of band 2, a
                                           // side of 1e50, takes the levels beyond afterwards.
                                           RunawayCase{"b2_detect_time = -0.001\nstereo_b2 = -1e50\n"
                                                       "OutSwitchB4 = -1e300",
                                                       0}));

// A hold of 2^31 - 1 frames lets the hold count reach the largest int32:
// it stays there, and the band goes on holding instead of wrapping round.
TEST_F(FrameTest, TheCompressorHoldCountStopsAtTheLargestInt32) {
    writeSettings(defaultPreset() +
                  "Compressor1Hold = 9999999999 Compressor2Hold = 9999999999\n"
                  "Compressor3Hold = 9999999999 Compressor4Hold = 9999999999\n"
                  "Compressor5Hold = 9999999999\n");
    refreshSettings(engine(), paths());
    constexpr int32_t MOST = std::numeric_limits<int32_t>::max();
    ASSERT_EQ(params().Compressor3Hold, MOST);
    runSilence(3 * ONE_SECOND);  // every memory down at its threshold: no more attacks
    for (int32_t band = 0; band < BANDS; ++band) {
        setLane(signal().compressors.holdCount, band, MOST - 2);
    }
    runSilence(4);
    for (int32_t band = 0; band < BANDS; ++band) {
        EXPECT_EQ(laneOf(signal().compressors.holdCount, band), MOST) << "band " << band + 1;
    }
}

}  // namespace
}  // namespace vambrix
