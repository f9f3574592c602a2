// Dead air counted in stream time: it begins when the silence has lasted
// the set time, to the frame, whatever the block sizes, and ends at the
// first sound.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "render/dead_air_watch.h"

namespace vambrix::tools {
namespace {

// Whether `line` starts with a UTC time stamp (2027-01-03T15:04:05Z) and
// goes on with exactly `rest`.
bool stampedWith(const std::string& line, const std::string& rest) {
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    if (line.size() != shape.size() + rest.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
    }
    return line.compare(shape.size(), std::string::npos, rest) == 0;
}

// Feeds `sound` then silence in blocks of `block` frames; the frame count
// at which dead air began (0 for never).
uint64_t deadAirBeganAt(int block, int channels, uint64_t soundFrames, uint64_t total) {
    DeadAirWatch watch(1.0, 1000);
    std::vector<float> samples(static_cast<size_t>(block * channels));
    for (uint64_t at = 0; at < total; at += static_cast<uint64_t>(block)) {
        for (int f = 0; f < block; ++f)
            for (int c = 0; c < channels; ++c)
                samples[static_cast<size_t>(f * channels + c)] =
                    at + static_cast<uint64_t>(f) < soundFrames && c == channels - 1 ? 0.5f : 0.0f;
        if (watch.add(samples.data(), static_cast<size_t>(block), channels) == DeadAirWatch::Change::Began) {
            // The block that crossed the limit: the silence started at
            // soundFrames, so it is 1000 frames old somewhere inside it.
            EXPECT_GE(watch.silentFrames(), 1000u);
            EXPECT_LT(watch.silentFrames(), 1000u + static_cast<uint64_t>(block));
            return at + static_cast<uint64_t>(block);
        }
    }
    return 0;
}

TEST(DeadAirWatch, BeginsOnceTheSilenceHasLastedTheSetStreamTimeWhateverTheBlocks) {
    struct Case {
        int block;
        int channels;
        uint64_t soundFrames;
        uint64_t beganAt;  // end of the block in which it began
    };
    for (const Case& c : {Case{1, 1, 0, 1000}, Case{1, 2, 300, 1300}, Case{7, 2, 300, 1302},
                          Case{1000, 1, 0, 1000}, Case{1024, 2, 500, 2048},
                          Case{256, 2, 257, 1280}}) {
        EXPECT_EQ(deadAirBeganAt(c.block, c.channels, c.soundFrames, 5000), c.beganAt)
            << "block " << c.block << ", " << c.channels << " channels, sound for " << c.soundFrames;
    }
}

TEST(DeadAirWatch, EndsAtTheFirstSoundAndQuietIsNotSilence) {
    DeadAirWatch watch(0.5, 100);
    std::vector<float> quiet(100, 0.0009f), heard(100, 0.0f);
    heard[90] = -0.001f;  // -60 dBFS exactly: sound
    EXPECT_EQ(watch.add(quiet.data(), 50, 1), DeadAirWatch::Change::Began);
    EXPECT_TRUE(watch.deadAir());
    const uint64_t silent = watch.silentFrames();
    EXPECT_EQ(watch.add(heard.data(), 100, 1), DeadAirWatch::Change::Ended);
    EXPECT_EQ(watch.silentFrames(), 9u) << "silence counts again from the frame after the sound";
    EXPECT_TRUE(stampedWith(watch.logLine(DeadAirWatch::Change::Ended, silent),
                            ": the input has sound again after 0.5 s of silence, stream time 0:00:01.5"))
        << watch.logLine(DeadAirWatch::Change::Ended, silent);
    DeadAirWatch never(0.0, 100);
    EXPECT_EQ(never.add(quiet.data(), 100, 1), DeadAirWatch::Change::None) << "0 s: no alarm";
}

}  // namespace
}  // namespace vambrix::tools
