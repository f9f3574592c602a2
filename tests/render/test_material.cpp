/*
 * Synthesizes five test signals sample by sample from sines, sawtooths, noise and resonators. Each
 * generator sizes its buffer first, then works out the frames from their time in seconds and puts
 * them into the interleaved samples. Whatever carries over between frames, such as noise state,
 * phases and filter memory, lives in local variables that start from fixed values, so a second
 * call repeats the first. The four musical pieces are stereo; the dialogue is mono, is built turn
 * by turn, and is the one that fills in the speaking flags.
 */
#include "test_material.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vambrix::tools::test {
namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr int MUSIC_RATE = 44100;
constexpr int SPEECH_RATE = 48000;
// The swell turns at a written-out 8 s, two thirds of this length, and does not follow a change
// here.
constexpr double MUSIC_SECONDS = 12.0;
// Has to reach past the last turn of the dialogue, which ends at 21.6 + 1.8 = 23.4 s: the samples
// are indexed without a bounds check.
constexpr double SPEECH_SECONDS = 24.0;

// Deterministic white noise from -1 to 1.
struct Noise {
    uint32_t state;
    double next() {
        // Unsigned arithmetic wraps at 32 bits, which the sequence relies on. Read as signed and
        // divided by 2^31, the state gives values from -1 up to, but not including, 1.
        state = state * 1664525u + 1013904223u;
        return static_cast<int32_t>(state) / 2147483648.0;
    }
};

// A two-pole resonator: a formant, or a band of noise.
struct Resonator {
    double a1, a2, gain;
    double y1 = 0.0, y2 = 0.0;
    Resonator(double hz, double bandwidthHz, int rate) {
        // The pole radius stays below 1 for a positive bandwidth, so the ringing dies away; a
        // narrower band rings longer. For 80 Hz at 48 kHz, r is about 0.9948 and the input gain
        // about 0.0052.
        const double r = std::exp(-std::numbers::pi * bandwidthHz / rate);
        a1 = 2.0 * r * std::cos(TWO_PI * hz / rate);
        a2 = -r * r;
        gain = 1.0 - r;
    }
    double step(double x) {
        const double y = gain * x + a1 * y1 + a2 * y2;
        // The older output moves on before y1 is overwritten; the other way round both would hold
        // the newest value.
        y2 = y1;
        y1 = y;
        return y;
    }
};

Material stereoMaterial(std::string name, int64_t frames) {
    Material m{std::move(name), MUSIC_RATE, 2, {}, {}};
    m.samples.assign(static_cast<size_t>(frames) * 2, 0.0f);
    return m;
}

// Adds to what the frame already holds, so it counts on the zeros stereoMaterial filled in.
void add(Material& m, int64_t frame, double left, double right) {
    m.samples[static_cast<size_t>(frame * 2)] += static_cast<float>(left);
    m.samples[static_cast<size_t>(frame * 2 + 1)] += static_cast<float>(right);
}

// Takes the seconds since the strike, so callers pass the time wrapped to the beat. The sweep term
// falls from 120 Hz towards 45 Hz; the sine starts at zero, so a strike begins without a click.
double kick(double t) {
    const double hz = 45.0 + 75.0 * std::exp(-t * 30.0);
    return std::sin(TWO_PI * hz * t) * std::exp(-t * 9.0);
}

}  // namespace

Material quietAcoustic() {
    const auto frames = static_cast<int64_t>(MUSIC_SECONDS * MUSIC_RATE);
    Material m = stereoMaterial("quiet acoustic", frames);
    const double notes[] = {196.0, 246.9, 293.7, 392.0, 329.6, 246.9, 220.0, 293.7};
    Noise noise{3u};
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / MUSIC_RATE;
        // A new note every 0.75 s cuts off the one before. At t = 1.6 s the note is 2, 0.1 s old,
        // at 293.7 Hz; the eight pitches are played twice in 12 s.
        const auto note = static_cast<size_t>(t / 0.75);
        const double since = t - static_cast<double>(note) * 0.75;
        const double hz = notes[note % std::size(notes)];
        double pluck = 0.0;
        // Higher harmonics start weaker and fade faster: the decay rate is 3.5 per second for the
        // first and 14 for the eighth, so the tone dulls as it rings.
        for (int h = 1; h <= 8; ++h)
            pluck += std::sin(TWO_PI * hz * h * since) * std::exp(-since * (2.0 + h * 1.5)) / h;
        // Notes step across the stereo field in threes: left and right weights are 1.0 and 0.5,
        // then 0.75 and 0.75, then 0.5 and 1.0.
        const double pan = (note % 3) * 0.25;
        const double room = 0.0004 * noise.next();
        add(m, i, 0.12 * pluck * (1.0 - pan) + room, 0.12 * pluck * (0.5 + pan) + room);
    }
    return m;
}

Material denseLoud() {
    const auto frames = static_cast<int64_t>(MUSIC_SECONDS * MUSIC_RATE);
    Material m = stereoMaterial("dense loud", frames);
    Noise noise{5u};
    const double roots[] = {82.41, 82.41, 98.0, 73.42};
    double phase[6] = {};
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / MUSIC_RATE;
        const double root = roots[static_cast<size_t>(t / 2.0) % std::size(roots)];
        double saw[2] = {0.0, 0.0};
        const double ratios[] = {1.0, 1.498, 2.0};
        for (int v = 0; v < 6; ++v) {
            // Phases are accumulated rather than computed from t, so a change of root every 2 s
            // bends the saws without a jump. Voices 0 to 2 go left; 3 to 5 play the same ratios
            // 0.6 % sharp on the right.
            phase[v] += root * ratios[v % 3] * (v < 3 ? 1.0 : 1.006) / MUSIC_RATE;
            phase[v] -= std::floor(phase[v]);
            saw[v < 3 ? 0 : 1] += 2.0 * phase[v] - 1.0;
        }
        const double beat = std::fmod(t, 0.375);
        const double drums = 0.9 * kick(std::fmod(t, 0.75)) +
                             0.5 * noise.next() * std::exp(-beat * 25.0);
        for (int c = 0; c < 2; ++c) {
            // Each channel draws its own noise here, after the draw shared in the drums. Changing
            // the number or order of draws changes the whole signal from there on.
            const double mix = 0.2 * saw[c] + 0.6 * drums + 0.03 * noise.next();
            // Mastered loud: driven into a soft clipper just under full scale.
            const double loud = 0.9 * std::tanh(1.5 * mix);
            // Stored rather than added: the clipper has to see the complete mix, and its result
            // keeps every sample within 0.9.
            m.samples[static_cast<size_t>(i * 2 + c)] = static_cast<float>(loud);
        }
    }
    return m;
}

Material kickElectronic() {
    const auto frames = static_cast<int64_t>(MUSIC_SECONDS * MUSIC_RATE);
    Material m = stereoMaterial("kick-heavy electronic", frames);
    Noise noise{7u};
    double previous = 0.0;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / MUSIC_RATE;
        const double beat = std::fmod(t, 0.5);
        // Reaches zero at 0.25 s, 0.75 s and so on, halfway between the kicks.
        const double offbeat = std::fmod(t + 0.25, 0.5);
        const double white = noise.next();
        // The difference of neighbouring noise values takes out the lows and leaves a bright hiss,
        // so previous may be updated only after this line.
        const double hat = 0.12 * (white - previous) * std::exp(-offbeat * 40.0);
        previous = white;
        // The bass ducks to nothing at each kick and swells back before the next. In half a second
        // 55 Hz makes 27.5 cycles, so the sine is also at zero where the envelope drops.
        const double bass = 0.22 * std::sin(TWO_PI * 55.0 * t) * (1.0 - std::exp(-beat * 12.0));
        const double pad = 0.04 * (std::sin(TWO_PI * 440.0 * t) + std::sin(TWO_PI * 554.4 * t));
        const double centre = 0.6 * kick(beat) + bass;
        add(m, i, centre + pad + 0.6 * hat, centre + pad + hat);
    }
    return m;
}

Material orchestralSwell() {
    const auto frames = static_cast<int64_t>(MUSIC_SECONDS * MUSIC_RATE);
    Material m = stereoMaterial("orchestral swell", frames);
    const double chord[] = {130.8, 164.8, 196.0, 261.6, 329.6, 392.0, 523.3};
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / MUSIC_RATE;
        // From -40 dB to 0 dB over the first two thirds, then a soft close.
        const double swellDb = t < 8.0 ? -40.0 + 5.0 * t : -30.0;
        const double level = 0.35 * std::pow(10.0, swellDb / 20.0);
        double left = 0.0, right = 0.0;
        for (size_t v = 0; v < std::size(chord); ++v) {
            const double vibrato = 1.0 + 0.003 * std::sin(TWO_PI * (5.0 + 0.3 * v) * t);
            double voice = 0.0;
            for (int h = 1; h <= 5; ++h) voice += std::sin(TWO_PI * chord[v] * vibrato * h * t) / (h * h);
            (v % 2 == 0 ? left : right) += voice;
            (v % 2 == 0 ? right : left) += 0.5 * voice;
        }
        // The division leaves headroom: a voice peaks below 1.464, and the left side sums four
        // whole and three halved ones, so it stays under 0.35 * 5.5 * 1.464 / 3, about 0.94.
        add(m, i, level * left / 3.0, level * right / 3.0);
    }
    return m;
}

Material speechDialogue() {
    const auto frames = static_cast<int64_t>(SPEECH_SECONDS * SPEECH_RATE);
    Material m{"speech dialogue", SPEECH_RATE, 1, {}, {}};
    m.samples.assign(static_cast<size_t>(frames), 0.0f);
    m.speaking.assign(static_cast<size_t>(frames), false);
    // Vowel formants (F1, F2, F3).
    const double vowels[][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480},
                                {570, 840, 2410},  {300, 870, 2240}};
    Noise noise{11u};
    Noise roomNoise{13u};
    // Turns: who speaks, from when, for how long (seconds); pauses between.
    struct Turn {
        int voice;
        double start, length;
    };
    const Turn turns[] = {{0, 0.5, 3.0}, {1, 4.8, 2.6}, {0, 8.9, 3.4},
                          {1, 13.6, 3.0}, {0, 18.0, 2.4}, {1, 21.6, 1.8}};
    const double pitch[] = {115.0, 210.0};
    const double voiceLevel[] = {0.7, 0.31};  // the second voice about 7 dB softer
    for (const Turn& turn : turns) {
        Resonator f1(500, 80, SPEECH_RATE), f2(1500, 100, SPEECH_RATE), f3(2500, 120, SPEECH_RATE);
        double glottal = 0.0;
        const auto first = static_cast<int64_t>(turn.start * SPEECH_RATE);
        const auto count = static_cast<int64_t>(turn.length * SPEECH_RATE);
        constexpr double SYLLABLE = 0.22;
        for (int64_t k = 0; k < count; ++k) {
            const double t = static_cast<double>(k) / SPEECH_RATE;
            const auto syllable = static_cast<size_t>(t / SYLLABLE);
            const double since = t - static_cast<double>(syllable) * SYLLABLE;
            // Steps of three through five vowels visit them all before repeating: the first voice
            // goes 0, 3, 1, 4, 2.
            const double* vowel = vowels[(syllable * 3 + static_cast<size_t>(turn.voice)) % 5];
            // True only at the start of a syllable. New resonators begin with empty memory, and
            // the squared-sine envelope is close to zero there, which hides the switch.
            if (since < 1.0 / SPEECH_RATE) {
                f1 = Resonator(vowel[0], 80, SPEECH_RATE);
                f2 = Resonator(vowel[1], 100, SPEECH_RATE);
                f3 = Resonator(vowel[2], 120, SPEECH_RATE);
            }
            // Every fourth syllable a short gap between words.
            const bool gap = syllable % 4 == 3;
            const double envelope = gap ? 0.0 : std::pow(std::sin(std::numbers::pi * since / SYLLABLE), 2);
            const double hz = pitch[turn.voice] * (1.0 + 0.08 * std::sin(TWO_PI * 0.7 * t));
            glottal += hz / SPEECH_RATE;
            // The pulse has to be read before the wrap below, which brings the phase back under 1.
            // At 115 Hz that gives one pulse in about 417 samples.
            const double pulse = glottal >= 1.0 ? 1.0 : 0.0;
            glottal -= std::floor(glottal);
            const double source = pulse + 0.02 * noise.next();
            const double voiced = f1.step(source) * 1.0 + f2.step(source) * 0.5 + f3.step(source) * 0.25;
            const auto at = static_cast<size_t>(first + k);
            m.samples[at] += static_cast<float>(voiceLevel[turn.voice] * 6.0 * envelope * voiced);
            // Set for the whole turn, including the short gaps between words, so only the
            // stretches outside the turns count as pauses.
            m.speaking[at] = true;
        }
    }
    // The room tone, -62 dBFS RMS, under everything: noise darkened by a
    // one-pole low-pass (corner about 2.7 kHz).
    double roomRms = 0.0, dark = 0.0;
    std::vector<double> room(static_cast<size_t>(frames));
    for (double& r : room) {
        dark = 0.7 * dark + 0.3 * roomNoise.next();
        r = dark;
        roomRms += r * r;
    }
    // The level of the filtered noise is known only once all of it is summed, hence the buffer and
    // the second pass. The target is an RMS of about 0.00079.
    const double roomGain = std::pow(10.0, -62.0 / 20.0) / std::sqrt(roomRms / frames);
    for (size_t i = 0; i < room.size(); ++i) m.samples[i] += static_cast<float>(roomGain * room[i]);
    return m;
}

// Builds everything anew on each call, so a caller that needs the set repeatedly does better to
// keep it.
std::vector<Material> allMaterial() {
    return {quietAcoustic(), denseLoud(), kickElectronic(), orchestralSwell(), speechDialogue()};
}

}  // namespace vambrix::tools::test
