/*
 * Fills a stereo buffer with segments of random length, level and kind, one after another until
 * the frames run out. One generator makes every choice and also feeds the segment writers, so each
 * draw shifts all that follow it. A Writer carries the position through a segment, and each kind
 * must leave it at the segment's end.
 */
#include "tests/support/program_signal.h"

#include <cmath>
#include <numbers>

namespace vambrix::testing {
namespace {

constexpr double RATE = 44100.0;
constexpr int32_t SHORTEST_SEGMENT = 2000;
constexpr int32_t LONGEST_SEGMENT = 16000;
constexpr double QUIETEST_DB = -45.0;
constexpr double LOUDEST_DB = 0.0;
constexpr double LOWEST_TONE_HZ = 30.0;
constexpr double HIGHEST_TONE_HZ = 16000.0;
constexpr int32_t CLICK_SPACING = 997;

// KINDS is the number of kinds and must stay last: programSignal draws from 0 to KINDS - 1.
enum class Segment { NoiseBurst, Tones, Clicks, Silence, KINDS };

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

struct Writer {
    StereoBuffer& out;
    int32_t pos;
    int32_t end;
    void put(double l, double r) {
        out.left[static_cast<size_t>(pos)] = static_cast<float>(l);
        out.right[static_cast<size_t>(pos)] = static_cast<float>(r);
        ++pos;
    }
};

void noiseBurst(Writer& w, TestRandom& rng, double gain) {
    const int32_t start = w.pos;
    // The envelope falls in a straight line from 1 on the first sample to 1/length on the last.
    const double decay = 1.0 / (w.end - start);
    while (w.pos < w.end) {
        const double envelope = 1.0 - (w.pos - start) * decay;
        // One draw goes to both channels, which makes them partly alike; the weights 0.7 and 0.3
        // add up to 1, so no sample passes the gain.
        const double common = rng.unit() * 2 - 1;
        w.put(gain * envelope * (0.7 * common + 0.3 * (rng.unit() * 2 - 1)),
              gain * envelope * (0.7 * common + 0.3 * (rng.unit() * 2 - 1)));
    }
}

void tones(Writer& w, TestRandom& rng, double gain) {
    const double span = std::log(HIGHEST_TONE_HZ / LOWEST_TONE_HZ);
    // Spreads the pitch evenly by ratio, not by hertz: a draw of 0 gives 30 Hz, and 0.5 gives
    // about 693 Hz.
    const double f1 = LOWEST_TONE_HZ * std::exp(rng.unit() * span);
    const double f2 = LOWEST_TONE_HZ * std::exp(rng.unit() * span);
    // Serves twice: as the second tone's phase in radians, and as the first tone's level in the
    // right channel.
    const double skew = rng.unit();
    const double step1 = 2 * std::numbers::pi * f1 / RATE;
    const double step2 = 2 * std::numbers::pi * f2 / RATE;
    for (int32_t n = 0; w.pos < w.end; ++n) {
        const double a = std::sin(step1 * n);
        const double b = std::sin(step2 * n + skew);
        w.put(gain * (0.6 * a + 0.4 * b), gain * (0.6 * a * skew + 0.4 * b));
    }
}

void clicks(Writer& w, TestRandom& rng, double gain) {
    for (int32_t n = 0; w.pos < w.end; ++n) {
        const bool click = n % CLICK_SPACING == 0;
        // Drawn for every sample, not just on clicks, so moving it under the condition would
        // change all later segments.
        const double sign = rng.unit() < 0.5 ? -1.0 : 1.0;
        w.put(click ? gain * sign : 0.0, click ? -gain * sign : 0.0);
    }
}

}  // namespace

uint32_t TestRandom::next() {
    // Zero would map to itself for good, which is why the constructor turns a zero seed into 1.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

double TestRandom::unit() { return next() / 4294967296.0; }

int32_t TestRandom::between(int32_t lo, int32_t hi) {
    // between(0, 3) takes next() % 4, so both ends can come up; hi must not be below lo.
    return lo + static_cast<int32_t>(next() % static_cast<uint32_t>(hi - lo + 1));
}

StereoBuffer programSignal(int32_t frames, uint32_t seed) {
    StereoBuffer out;
    out.left.assign(static_cast<size_t>(frames), 0.0f);
    out.right.assign(static_cast<size_t>(frames), 0.0f);
    TestRandom rng(seed);
    int32_t pos = 0;
    while (pos < frames) {
        const int32_t length = rng.between(SHORTEST_SEGMENT, LONGEST_SEGMENT);
        // The last segment is cut short at the end of the buffer.
        Writer w{out, pos, pos + length < frames ? pos + length : frames};
        const double gain = dbToGain(QUIETEST_DB + rng.unit() * (LOUDEST_DB - QUIETEST_DB));
        switch (static_cast<Segment>(rng.between(0, static_cast<int32_t>(Segment::KINDS) - 1))) {
            case Segment::NoiseBurst: noiseBurst(w, rng, gain); break;
            case Segment::Tones: tones(w, rng, gain); break;
            case Segment::Clicks: clicks(w, rng, gain); break;
            default: w.pos = w.end; break;  // silence: the buffer is already zero
        }
        pos = w.end;
    }
    return out;
}

}  // namespace vambrix::testing
