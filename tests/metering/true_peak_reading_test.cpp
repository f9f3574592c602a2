// The true peak read only where it can rise gives exactly what libebur128
// gives reading every frame: on streams whose loudest moment comes late,
// comes first, or comes back after a long stretch under it (where the
// meter's filter must hold the frames just before it, not the last ones it
// read), at several rates and channel counts, in blocks of any size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <ebur128.h>
#include <gtest/gtest.h>

#include "metering/true_peak_reading.h"

namespace vambrix::tools::test {
namespace {

// Bright noise: its peaks fall between the samples.
class BrightNoise {
public:
    double next() {
        state_ = state_ * 1664525u + 1013904223u;
        const double white = static_cast<int32_t>(state_) / 2147483648.0;
        const double bright = white - previous_;
        previous_ = white;
        return bright;
    }

private:
    uint32_t state_ = 11u;
    double previous_ = 0.0;
};

// Interleaved samples from level(frame) times bright noise and a tone.
template <class Level>
std::vector<float> signal(int rate, int channels, int64_t frames, Level level) {
    BrightNoise noise;
    std::vector<float> samples;
    for (int64_t i = 0; i < frames; ++i) {
        const double tone = std::sin(2.0 * std::numbers::pi * 7000.0 * static_cast<double>(i) / rate);
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<float>(level(i) * (0.5 * noise.next() + 0.5 * tone)));
    }
    return samples;
}

double everyFrameRead(const std::vector<float>& samples, int rate, int channels) {
    ebur128_state* meter = ebur128_init(static_cast<unsigned>(channels),
                                        static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float(meter, samples.data(), samples.size() / static_cast<size_t>(channels));
    double highest = 0.0;
    for (int c = 0; c < channels; ++c) {
        double peak = 0.0;
        ebur128_true_peak(meter, static_cast<unsigned>(c), &peak);
        highest = std::max(highest, peak);
    }
    ebur128_destroy(&meter);
    return highest;
}

double gatedRead(const std::vector<float>& samples, int rate, int channels, size_t block) {
    TruePeakReading reading(channels, rate);
    const auto values = block * static_cast<size_t>(channels);
    for (size_t i = 0; i < samples.size(); i += values)
        reading.add(samples.data() + i, std::min(values, samples.size() - i) / static_cast<size_t>(channels));
    return reading.peak();
}

struct Stream {
    const char* name;
    int rate;
    int channels;
    std::vector<float> samples;
};

std::vector<Stream> streams() {
    std::vector<Stream> all;
    for (const int rate : {44100, 96000}) {
        const int64_t second = rate;
        // Louder and louder: the highest reading keeps rising.
        all.push_back({"rising", rate, 2, signal(rate, 2, 2 * second, [&](int64_t i) {
                           return 0.1 + 0.8 * static_cast<double>(i) / (2.0 * second);
                       })});
        // The loudest moment first, then far under it: most of it unread.
        all.push_back({"loudFirst", rate, 1, signal(rate, 1, 2 * second, [&](int64_t i) {
                           return i < second / 10 ? 1.2 : 0.05;
                       })});
        // A tone, a long quiet stretch, then the same tone a quarter of a dB
        // louder in the middle of it: the loudest moment, read though it
        // comes long after the highest reading so far and only just over it.
        std::vector<float> tones = signal(rate, 2, 3 * second, [](int64_t) { return 0.02; });
        for (int64_t i = 0; i < 3 * second; ++i) {
            const double level = i < second / 4                       ? 0.9
                                 : i >= second && i < second + 1000 ? 0.926
                                                                    : 0.0;
            const double tone =
                level * std::sin(2.0 * std::numbers::pi * 9000.0 * static_cast<double>(i) / rate);
            for (size_t c = 0; c < 2; ++c) tones[static_cast<size_t>(2 * i) + c] += static_cast<float>(tone);
        }
        all.push_back({"higherLater", rate, 2, tones});
    }
    // Short pulses from the top of a slow rise, each the same, at places
    // that fall everywhere in any short span of frames; after each, a
    // smooth fall to the bottom of the rise. Each pulse is the loudest
    // moment, and its points are made of the frames just before it (the top
    // of the rise), not of the last ones read before the rise (its bottom).
    for (const int rate : {44100, 96000}) {
        std::vector<float> samples;
        const auto add = [&](double value) {
            samples.insert(samples.end(), {static_cast<float>(value), 0.0f});
        };
        constexpr int FALL = 64, BOTTOM = 300, RISE = 2600, PULSE = 3;
        for (int pulse = 0; pulse < 40; ++pulse) {
            for (int i = 0; i < FALL; ++i) add(0.5 * std::cos(std::numbers::pi * i / FALL));
            for (int i = 0; i < BOTTOM; ++i) add(-0.5);
            for (int i = 0; i < RISE; ++i) add(-0.5 + static_cast<double>(i) / (RISE - 1));
            for (int i = 0; i < PULSE; ++i) add(0.95);
        }
        all.push_back({"pulsesAfterRises", rate, 2, samples});
    }
    all.push_back({"shorterThanAnySpan", 48000, 2, signal(48000, 2, 100, [](int64_t) { return 0.7; })});
    all.push_back({"silence", 48000, 2, std::vector<float>(2 * 48000, 0.0f)});
    return all;
}

TEST(TruePeakReading, GivesWhatLibebur128GivesReadingEveryFrame) {
    for (const Stream& s : streams()) {
        const double expected = everyFrameRead(s.samples, s.rate, s.channels);
        for (const size_t block : {size_t{1}, size_t{100}, size_t{16384}})
            EXPECT_EQ(gatedRead(s.samples, s.rate, s.channels, block), expected)
                << s.name << " at " << s.rate << " Hz in blocks of " << block;
    }
}

// Read part of the way, more frames added, read again: the second figure
// covers the frames of both parts.
TEST(TruePeakReading, ReadBeforeTheEndLosesNothingAfter) {
    const std::vector<float> samples =
        signal(44100, 2, 44100, [](int64_t i) { return i < 30000 ? 0.3 : 0.8; });
    TruePeakReading reading(2, 44100);
    reading.add(samples.data(), 29000);
    EXPECT_EQ(reading.peak(), everyFrameRead({samples.begin(), samples.begin() + 2 * 29000}, 44100, 2));
    reading.add(samples.data() + 2 * 29000, 44100 - 29000);
    EXPECT_EQ(reading.peak(), everyFrameRead(samples, 44100, 2));
}

}  // namespace
}  // namespace vambrix::tools::test
