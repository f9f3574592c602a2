/*
 * Makes a short piece of stereo music from sine waves and noise and writes it to a sound file.
 * Each frame is worked out from its own time, apart from the noise, whose generator and last value
 * carry over from one frame to the next. Nothing depends on a clock or an outside seed, so the
 * same length and rate give the same samples. The writer settles format and rate first, because
 * the signal has to be made at the rate it is written at.
 */
#include "render/demo_signal.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include <sndfile.h>

#include "audio_io/output_kind.h"
#include "audio_io/sound_file.h"
#include "audio_io/output_file.h"
#include "base/tool_error.h"

namespace vambrix::tools {
namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr double BEAT_SECONDS = 0.5;         // 120 beats a minute
constexpr double QUIET_UNTIL_SECONDS = 4.0;  // the quiet passage
constexpr double QUIET_GAIN = 0.08;          // about -22 dB
constexpr double LOUD_GAIN = 0.7;
constexpr double BASS_NOTES_HZ[] = {55.0, 55.0, 73.42, 65.41};  // A1 A1 D2 C2, a bar each
constexpr double CHORD_RATIOS[] = {1.0, 1.2599, 1.4983};        // a major triad
constexpr double CHORD_ROOT_RATIO = 4.0;                        // chords two octaves above the bass
constexpr int CHORD_HARMONICS = 5;
constexpr double KICK_START_HZ = 120.0;
constexpr double KICK_END_HZ = 45.0;
constexpr double KICK_DECAY_PER_SECOND = 18.0;
constexpr double KICK_PITCH_DROP_PER_SECOND = 30.0;
constexpr double BASS_DECAY_PER_SECOND = 3.0;
constexpr double HAT_DECAY_PER_SECOND = 60.0;
constexpr double HAT_LEFT_SHARE = 0.5;  // hi-hat placed right of centre
constexpr double CHORD_DETUNE = 1.003;  // right channel slightly sharp: width
constexpr uint32_t NOISE_SEED = 12345u;
constexpr uint32_t NOISE_MULTIPLIER = 1664525u;
constexpr uint32_t NOISE_INCREMENT = 1013904223u;
constexpr double NOISE_SCALE = 1.0 / 2147483648.0;
constexpr double KICK_LEVEL = 0.5, BASS_LEVEL = 0.35, CHORD_LEVEL = 0.12, HAT_LEVEL = 0.15;
constexpr int BEATS_PER_BAR = 4;

struct NoiseSource {
    uint32_t state = NOISE_SEED;
    double next() {
        // Unsigned arithmetic wraps at 32 bits, which the sequence relies on; a signed state would
        // overflow.
        state = state * NOISE_MULTIPLIER + NOISE_INCREMENT;
        // Read as signed, the state spans -2^31 to 2^31 - 1, so the result lies from -1 up to just
        // below 1.
        return static_cast<int32_t>(state) * NOISE_SCALE;
    }
};

// At the beat hz is 120 and the level 1; 0.1 s later they are about 48.7 and 0.17. The sine starts
// at 0 and has all but died away after half a second, so beats join without a click.
double kick(double sinceBeat) {
    const double hz = KICK_END_HZ + (KICK_START_HZ - KICK_END_HZ) *
                                        std::exp(-sinceBeat * KICK_PITCH_DROP_PER_SECOND);
    return std::sin(TWO_PI * hz * sinceBeat) * std::exp(-sinceBeat * KICK_DECAY_PER_SECOND);
}

// Harmonic h is weighted by 1/h, so one note sums to at most 2.28 and the three to 6.85 before
// CHORD_LEVEL. `t` is time since the start, which keeps the phase running across beats.
double chord(double t, double rootHz, double detune) {
    double sum = 0.0;
    for (double ratio : CHORD_RATIOS)
        for (int h = 1; h <= CHORD_HARMONICS; ++h)
            sum += std::sin(TWO_PI * rootHz * ratio * detune * h * t) / h;
    return sum;
}

}  // namespace

// `frames` must not be negative, as it is cast to an unsigned size; 0 gives an empty vector.
std::vector<float> demoSignal(int64_t frames, int rate) {
    std::vector<float> samples(static_cast<size_t>(frames) * STEREO);
    NoiseSource noise;
    double previousNoise = 0.0;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double beats = t / BEAT_SECONDS;
        // At t = 1.3 s, beats is 2.6, sinceBeat 0.3 s and sinceHalfBeat 0.05 s: the hi-hat sounds
        // twice a beat.
        const double sinceBeat = (beats - std::floor(beats)) * BEAT_SECONDS;
        const double sinceHalfBeat = std::fmod(sinceBeat, BEAT_SECONDS / 2);
        const auto bar = static_cast<size_t>(beats / BEATS_PER_BAR);
        // A bar lasts 2 s, so the four notes come round again after 8 s.
        const double bassHz = BASS_NOTES_HZ[bar % std::size(BASS_NOTES_HZ)];
        const double gain = t < QUIET_UNTIL_SECONDS ? QUIET_GAIN : LOUD_GAIN;

        const double white = noise.next();
        const double hiss = white - previousNoise;  // first difference: bright
        previousNoise = white;

        const double centre =
            KICK_LEVEL * kick(sinceBeat) + BASS_LEVEL * std::sin(TWO_PI * bassHz * t) *
                                               std::exp(-sinceBeat * BASS_DECAY_PER_SECOND);
        const double hat = HAT_LEVEL * hiss * std::exp(-sinceHalfBeat * HAT_DECAY_PER_SECOND);
        const double rootHz = bassHz * CHORD_ROOT_RATIO;
        const double left = centre + CHORD_LEVEL * chord(t, rootHz, 1.0) + HAT_LEFT_SHARE * hat;
        const double right = centre + CHORD_LEVEL * chord(t, rootHz, CHORD_DETUNE) + hat;
        samples[static_cast<size_t>(i) * STEREO] = static_cast<float>(gain * left);
        samples[static_cast<size_t>(i) * STEREO + 1] = static_cast<float>(gain * right);
    }
    return samples;
}

void writeDemoSignal(const std::string& path, int rate) {
    if (!formatOfName(path))
        throw ToolError(path,
                        "cannot tell the format from the name; end it in .wav, .flac, .aiff, "
                        ".ogg, .mp3 or .opus",
                        EXIT_REFUSED);
    // As a 16-bit WAV file rendered to this name would be written.
    AudioFormat format{rate, STEREO, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                       static_cast<int64_t>(DEMO_SECONDS * rate)};
    format.fileFormat = chooseOutputFormat(format, {}, path);
    format.sampleRate = outputRate(rate, format.fileFormat);
    // Counted again because the encoder may have changed the rate: 12 s are 529200 frames at 44100
    // Hz but 576000 at 48000 Hz.
    const auto frames = static_cast<int64_t>(DEMO_SECONDS * format.sampleRate);
    format.frames = frames;
    const std::vector<float> samples = demoSignal(frames, format.sampleRate);
    StagedOutput staged(path);
    SoundWriter writer(staged.takeDescriptor(), path, format);
    writer.write(samples.data(), frames);
    // Closed before the commit, so that the file is complete when it takes its name.
    writer.close();
    staged.commit();
}

}  // namespace vambrix::tools
