// Harmonic distortion of a 1 kHz sine (the 2nd to the 10th harmonic against
// the fundamental). Without arguments: through the true-peak ceiling alone
// (-1 dBTP) at several levels, at 44.1 and 48 kHz, and over a step from
// -20 to +6 dBFS. With files (renders of a 1 kHz sine): the distortion of
// the first channel from 4 to 5 s in.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "after_engine/stage_chain.h"
#include "audio_io/sound_file.h"

namespace {

using vambrix::tools::OutputStages;

// Each window measured here holds whole cycles of this tone (1 s holds 1000, 50 ms holds 50, 100
// ms holds 100), so a steady fundamental does not leak into the harmonic readings. Another
// frequency or window length has to keep that.
constexpr double HZ = 1000.0;
constexpr double CEILING_DBTP = -1.0;

// Amplitude of the `hz` component of channel 0 over [first, first + count).
double toneLevel(const std::vector<float>& s, int channels, size_t first, size_t count,
                 double hz, int rate) {
    // Correlates the signal with a cosine and a sine; combining both makes the result independent
    // of the tone's phase, so a delay in the signal does not matter. Nothing checks the range:
    // callers must ensure the samples reach frame first + count, and count must not be 0.
    double re = 0.0, im = 0.0;
    for (size_t i = first; i < first + count; ++i) {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        const double x = s[i * static_cast<size_t>(channels)];
        re += x * std::cos(phase);
        im += x * std::sin(phase);
    }
    // A sine of amplitude A sums to A * count / 2, so the factor 2 / count gives A back.
    return 2.0 * std::hypot(re, im) / static_cast<double>(count);
}

double distortionDb(const std::vector<float>& s, int channels, size_t first, size_t count,
                    int rate) {
    double harmonics = 0.0;
    // Harmonics at or above half the sample rate are left out: a 16 kHz file stops after the 7th,
    // while 44.1 and 48 kHz reach the 10th.
    for (int h = 2; h <= 10 && h * HZ < rate / 2.0; ++h)
        harmonics += std::pow(toneLevel(s, channels, first, count, h * HZ, rate), 2);
    // Harmonics add as power: 0.01 and 0.02 beside a fundamental of 1 give sqrt(0.0005), about -33
    // dB.
    return 20.0 * std::log10(std::sqrt(harmonics) / toneLevel(s, channels, first, count, HZ, rate));
}

// Stereo, the same sine in both channels, `levelOf(frame)` its amplitude.
template <typename Level>
std::vector<float> sine(int rate, int frames, Level levelOf) {
    std::vector<float> s(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i)
        s[2 * static_cast<size_t>(i)] = s[2 * static_cast<size_t>(i) + 1] = static_cast<float>(
            levelOf(i) * std::sin(2.0 * std::numbers::pi * HZ * i / rate));
    return s;
}

std::vector<float> throughCeiling(const std::vector<float>& in, int rate, double* takenOffDb) {
    OutputStages stages(2, rate, std::nullopt, CEILING_DBTP);
    std::vector<float> out;
    stages.push(in.data(), in.size() / 2, out);
    stages.finish(out);
    if (takenOffDb != nullptr) *takenOffDb = stages.ceilingReductionDb();
    return out;
}

void ceilingAlone() {
    for (const int rate : {44100, 48000}) {
        const auto second = static_cast<size_t>(rate);
        for (const double db : {-20.0, -1.0, 0.0, 6.0, 20.0}) {
            const double amplitude = std::pow(10.0, db / 20.0);
            const std::vector<float> in = sine(rate, 2 * rate, [&](int) { return amplitude; });
            double takenOff = 0.0;
            const std::vector<float> out = throughCeiling(in, rate, &takenOff);
            // Measures from 0.5 to 1.5 s of the 2 s signal, keeping clear of its start and end.
            std::printf("%d Hz, sine %+5.1f dBFS: %5.2f dB taken off, distortion %6.1f dB "
                        "(input %6.1f dB)\n",
                        rate, db, takenOff, distortionDb(out, 2, second / 2, second, rate),
                        distortionDb(in, 2, second / 2, second, rate));
        }
        // The level changes at frame `rate`, after 1000 whole cycles, where the sine crosses zero,
        // so the waveform itself does not jump.
        const std::vector<float> step =
            sine(rate, 2 * rate, [&](int i) { return i < rate ? 0.1 : 2.0; });
        const std::vector<float> out = throughCeiling(step, rate, nullptr);
        // The first window straddles the step, so even the input shows harmonics there; its figure
        // is the one to compare with.
        std::printf("%d Hz, step -20 -> +6 dBFS at 1 s: distortion %6.1f dB over the 50 ms from "
                    "10 ms before it (input %6.1f dB), %6.1f dB from 100 ms after it\n",
                    rate, distortionDb(out, 2, second - second / 100, second / 20, rate),
                    distortionDb(step, 2, second - second / 100, second / 20, rate),
                    distortionDb(out, 2, second + second / 10, second / 10, rate));
    }
}

void ofFile(const std::string& path) {
    vambrix::tools::SoundReader reader(path);
    const int channels = reader.format().channels, rate = reader.format().sampleRate;
    std::vector<float> samples, block(static_cast<size_t>(65536 * channels));
    // A read of 0 frames ends the loop; a short last block adds just the frames it delivered.
    while (const int64_t frames = reader.read(block.data(), 65536))
        samples.insert(samples.end(), block.begin(),
                       block.begin() + static_cast<std::ptrdiff_t>(frames * channels));
    const auto second = static_cast<size_t>(rate);
    // Guards the unchecked indexing in toneLevel: stereo at 48 kHz needs 480000 samples, and
    // exactly 5 s is enough.
    if (samples.size() < 5 * second * static_cast<size_t>(channels)) {
        std::printf("%s: shorter than 5 s\n", path.c_str());
        return;
    }
    std::printf("%s: distortion %6.1f dB, tone at %6.2f dBFS\n", path.c_str(),
                distortionDb(samples, channels, 4 * second, second, rate),
                20.0 * std::log10(toneLevel(samples, channels, 4 * second, second, HZ, rate)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) ceilingAlone();
    for (int i = 1; i < argc; ++i) ofFile(argv[i]);
    return 0;
}
