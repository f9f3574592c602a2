// Writes a deterministic program-like stereo signal as raw little-endian
// float32 frames (left, right) at 44100 Hz: a bass line, chords, hi-hat
// noise and syllable-like bursts, panned apart, through a level plan that
// runs from quiet to loud (with peaks above full scale) and includes a pause,
// so the AGC, the gate, the band compressors and the limiters all work.
//
//   program_signal OUTPUT [SECONDS]    (60 s when SECONDS is not given)

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace {

constexpr double RATE = 44100.0;
constexpr double DEFAULT_SECONDS = 60.0;
constexpr double MAX_SECONDS = 3600.0;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

constexpr double BEAT_SECONDS = 0.5;
constexpr double HIHAT_SECONDS = 0.25;
constexpr double SYLLABLE_HZ = 4.3;
constexpr double HIHAT_DECAY_PER_SECOND = 60.0;
constexpr std::array<double, 8> BASS_NOTES_HZ = {55.0, 55.0, 82.41, 73.42,
                                                 61.74, 61.74, 98.0, 73.42};
constexpr std::array<double, 3> CHORD_HZ = {261.63, 329.63, 392.0};
constexpr double LEAD_HZ = 1244.5;
constexpr double VIBRATO_HZ = 5.5;
constexpr double VIBRATO_DEPTH = 0.004;

// Levels in dB through the signal, one step every LEVEL_STEP_SECONDS; the
// pause is silence.
constexpr double LEVEL_STEP_SECONDS = 5.0;
constexpr double PAUSE_DB = -200.0;
constexpr std::array<double, 12> LEVEL_PLAN_DB = {-30.0, -24.0, -12.0, -6.0, PAUSE_DB, -18.0,
                                                  -3.0,  3.0,   -40.0, -9.0, 0.0,      -15.0};
constexpr double LEVEL_GLIDE_SECONDS = 0.05;

// A small deterministic noise source (a 32-bit linear congruential
// generator), the same on every run.
class Noise {
public:
    double next() {
        state_ = state_ * MULTIPLIER + INCREMENT;
        return static_cast<double>(state_ >> SHIFT) / HALF_RANGE - 1.0;
    }

private:
    static constexpr uint32_t MULTIPLIER = 1664525u;
    static constexpr uint32_t INCREMENT = 1013904223u;
    static constexpr int SHIFT = 8;
    static constexpr double HALF_RANGE = 8388608.0;  // 2^23
    uint32_t state_ = 12345u;
};

struct Stereo {
    double left = 0.0;
    double right = 0.0;
};

Stereo panned(double value, double pan) {
    return {value * (1.0 - pan), value * (1.0 + pan)};
}

double bassAt(double t) {
    const auto note = static_cast<size_t>(t / BEAT_SECONDS) % BASS_NOTES_HZ.size();
    const double phase = std::fmod(t, BEAT_SECONDS) / BEAT_SECONDS;
    const double pluck = std::exp(-3.0 * phase);
    return 0.45 * pluck * std::sin(TWO_PI * BASS_NOTES_HZ[note] * t);
}

double chordAt(double t) {
    double sum = 0.0;
    for (double hz : CHORD_HZ) sum += std::sin(TWO_PI * hz * t);
    return 0.12 * sum;
}

double leadAt(double t) {
    const double vibrato = 1.0 + VIBRATO_DEPTH * std::sin(TWO_PI * VIBRATO_HZ * t);
    return 0.1 * std::sin(TWO_PI * LEAD_HZ * vibrato * t);
}

double hihatAt(double t, Noise& noise) {
    const double sinceHit = std::fmod(t, HIHAT_SECONDS);
    return 0.25 * std::exp(-HIHAT_DECAY_PER_SECOND * sinceHit) * noise.next();
}

double syllableAt(double t, Noise& noise) {
    const double envelope = std::max(0.0, std::sin(TWO_PI * SYLLABLE_HZ * t));
    return 0.3 * envelope * envelope * noise.next();
}

double levelAt(double t) {
    const auto step = static_cast<size_t>(t / LEVEL_STEP_SECONDS) % LEVEL_PLAN_DB.size();
    const size_t previous = (step + LEVEL_PLAN_DB.size() - 1) % LEVEL_PLAN_DB.size();
    const double intoStep = std::fmod(t, LEVEL_STEP_SECONDS);
    const double glide = std::min(1.0, intoStep / LEVEL_GLIDE_SECONDS);
    const double dB = LEVEL_PLAN_DB[previous] + (LEVEL_PLAN_DB[step] - LEVEL_PLAN_DB[previous]) * glide;
    return std::pow(10.0, dB / 20.0);
}

Stereo frameAt(double t, Noise& hihatNoise, Noise& voiceNoise) {
    const Stereo bass = panned(bassAt(t), 0.0);
    const Stereo chord = panned(chordAt(t), -0.4);
    const Stereo lead = panned(leadAt(t), 0.5);
    const Stereo hihat = panned(hihatAt(t, hihatNoise), 0.7);
    const Stereo voice = panned(syllableAt(t, voiceNoise), -0.1);
    const double level = levelAt(t);
    return {level * (bass.left + chord.left + lead.left + hihat.left + voice.left),
            level * (bass.right + chord.right + lead.right + hihat.right + voice.right)};
}

bool writeSignal(std::FILE* out, long frames) {
    Noise hihatNoise;
    Noise voiceNoise;
    voiceNoise.next();
    std::array<float, 2> frame{};
    for (long i = 0; i < frames; ++i) {
        const Stereo value = frameAt(static_cast<double>(i) / RATE, hihatNoise, voiceNoise);
        frame[0] = static_cast<float>(value.left);
        frame[1] = static_cast<float>(value.right);
        if (std::fwrite(frame.data(), sizeof(float), frame.size(), out) != frame.size()) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: program_signal OUTPUT [SECONDS]\n");
        return 2;
    }
    const double seconds = argc == 3 ? std::atof(argv[2]) : DEFAULT_SECONDS;
    if (!(seconds > 0.0 && seconds <= MAX_SECONDS)) {
        std::fprintf(stderr, "program_signal: SECONDS must be above 0 and at most %g, got '%s'\n",
                     MAX_SECONDS, argv[2]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "program_signal: cannot create '%s'\n", argv[1]);
        return 1;
    }
    const bool written = writeSignal(out, std::lround(seconds * RATE));
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "program_signal: cannot write '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
