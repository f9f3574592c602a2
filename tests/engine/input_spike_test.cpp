// A single huge input sample, as a corrupt value from a decoder gives: the
// output's level over each second comes back to that of the clean signal
// within a bounded time for every size a float can hold, and samples beyond
// the input bound change nothing but that one sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "settings/refresh.h"
#include "tests/engine/support/engine_fixture.h"
#include "tests/support/program_signal.h"

namespace vambrix {
namespace {

using testing::StereoBuffer;

constexpr int32_t RATE = 44100;
constexpr int32_t SECONDS = 40;
constexpr int32_t SPIKE_AT = 2 * RATE + 1234;
constexpr int32_t SPIKE_SECOND = SPIKE_AT / RATE;
constexpr int32_t BLOCK = 512;
// The largest spike the chain takes as it is; it may take the output away
// for a while, and no spike of any size may take it away for longer.
constexpr double LARGEST_TAKEN = 1e6;
// How long the output may stay low after the largest spike taken: the
// AGC's slow release takes about 17 s to bring the tone back, 24 s the music.
constexpr int32_t LONGEST_RECOVERY_SECONDS = 30;
constexpr double RECOVERED_DB = 0.5;

StereoBuffer tone() {
    StereoBuffer s;
    s.left.resize(SECONDS * RATE);
    for (int32_t n = 0; n < SECONDS * RATE; ++n) {
        s.left[static_cast<size_t>(n)] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * n / RATE));
    }
    s.right = s.left;
    return s;
}

// Music without pauses: four chords of three notes with their overtones,
// two seconds each, over a kick on every beat at 120 beats a minute.
StereoBuffer music() {
    constexpr double CHORDS[4][3] = {
        {220.0, 277.18, 329.63}, {196.0, 246.94, 293.66}, {174.61, 220.0, 261.63}, {196.0, 246.94, 329.63}};
    constexpr double TWO_PI = 2 * std::numbers::pi;
    StereoBuffer s;
    s.left.resize(SECONDS * RATE);
    s.right.resize(SECONDS * RATE);
    testing::TestRandom rng(31);
    for (int32_t n = 0; n < SECONDS * RATE; ++n) {
        const double t = double(n) / RATE;
        const auto& chord = CHORDS[(n / (2 * RATE)) % 4];
        double left = 0, right = 0;
        for (int32_t k = 0; k < 3; ++k) {
            for (int32_t h = 1; h <= 3; ++h) {
                const double v = 0.05 / h * std::sin(TWO_PI * chord[k] * h * t + k);
                left += (k == 0 ? 1.0 : 0.6) * v;
                right += (k == 2 ? 1.0 : 0.6) * v;
            }
        }
        const double sinceBeat = double(n % (RATE / 2)) / RATE;
        const double kick = 0.35 * std::exp(-sinceBeat * 18) * std::sin(TWO_PI * 55 * sinceBeat);
        const double hiss = 0.01 * (rng.unit() - 0.5);
        s.left[static_cast<size_t>(n)] = static_cast<float>(left + kick + hiss);
        s.right[static_cast<size_t>(n)] = static_cast<float>(right + kick - hiss);
    }
    return s;
}

// The output's level over each whole second, in dB of mean square.
std::vector<double> secondLevels(const std::vector<float>& outL, const std::vector<float>& outR) {
    std::vector<double> levels;
    for (size_t from = 0; from + RATE <= outL.size(); from += RATE) {
        double sum = 0;
        for (size_t n = from; n < from + RATE; ++n) {
            sum += double(outL[n]) * outL[n] + double(outR[n]) * outR[n];
        }
        levels.push_back(10 * std::log10(sum / (2.0 * RATE) + 1e-30));
    }
    return levels;
}

struct Output {
    std::vector<float> outL, outR;
    std::vector<double> levels;
};

class InputSpikeTest : public testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        std::ifstream preset(VAMBRIX_DEFAULT_PRESET);
        writeSettings(std::string(std::istreambuf_iterator<char>(preset), {}));
    }

    Output process(const StereoBuffer& in) const {
        const auto state = startedEngine();
        Output r{std::vector<float>(in.left.size()), std::vector<float>(in.right.size()), {}};
        for (int32_t done = 0; done < in.frames(); done += BLOCK) {
            const int32_t n = std::min(BLOCK, in.frames() - done);
            const auto at = static_cast<size_t>(done);
            processBlock(*state, &in.left[at], &in.right[at], &r.outL[at], &r.outR[at], n,
                         REPLACE_OUTPUT, refresh());
        }
        r.levels = secondLevels(r.outL, r.outR);
        return r;
    }

    static StereoBuffer withSpike(StereoBuffer s, double size) {
        s.left[SPIKE_AT] = static_cast<float>(size);
        return s;
    }

    // The first second from which every later second's level lies within
    // RECOVERED_DB of the clean run's, counted from the spike's second.
    static int32_t recoverySeconds(const Output& clean, const Output& spiked) {
        auto last = static_cast<int32_t>(clean.levels.size());
        while (last > SPIKE_SECOND &&
               std::fabs(spiked.levels[static_cast<size_t>(last - 1)] -
                         clean.levels[static_cast<size_t>(last - 1)]) <= RECOVERED_DB) {
            --last;
        }
        return last - SPIKE_SECOND;
    }
};

TEST_F(InputSpikeTest, OutputComesBackNoLaterThanAfterTheLargestSpikeTaken) {
    const std::vector<double> sizes = {10, 1e3, 1e5, 1e6, -1e6, 1.0000001e6, 1e9,
                                       1e12, 1e15, 1e30, -1e30, 3e38};
    for (const auto& [name, signal] : {std::pair{"tone", tone()}, std::pair{"music", music()}}) {
        const Output clean = process(signal);
        const int32_t bound = recoverySeconds(clean, process(withSpike(signal, LARGEST_TAKEN)));
        EXPECT_LE(bound, LONGEST_RECOVERY_SECONDS) << name;
        for (double size : sizes) {
            EXPECT_LE(recoverySeconds(clean, process(withSpike(signal, size))), bound)
                << name << ", a spike of " << size;
        }
    }
}

// Beyond the bound a sample enters as 0, as a sample that is not a number
// does: the output is that of the signal with the sample set to 0, bit for
// bit; at the bound itself it is taken as it is.
TEST_F(InputSpikeTest, SamplesBeyondTheBoundEnterAsZero) {
    const StereoBuffer signal = music();
    const Output zeroed = process(withSpike(signal, 0.0));
    const auto same = [&](const Output& r) {
        return std::memcmp(r.outL.data(), zeroed.outL.data(), r.outL.size() * sizeof(float)) == 0 &&
               std::memcmp(r.outR.data(), zeroed.outR.data(), r.outR.size() * sizeof(float)) == 0;
    };
    for (double size : {1.0000001e6, -1.0000001e6, 1e9, 1e30, 3.4e38}) {
        EXPECT_TRUE(same(process(withSpike(signal, size)))) << size;
    }
    EXPECT_FALSE(same(process(withSpike(signal, LARGEST_TAKEN))));
}

}  // namespace
}  // namespace vambrix
