// A fixed amount of work for counting instructions with callgrind, a
// figure that does not drift with the machine's load:
//
//   vambrix_bench_fixed engine|engine-baseline|baseline|filterbank|ceiling|ceiling-baseline
//                       LOWPASS SECONDS
//
// runs that many seconds of program-like stereo through the subject (the
// engine on the path it picks at load, the engine on its baseline path, the
// engine before the speed work, or the bare filter bank) in
// 512-frame blocks, with the default preset (low-pass 0 or 1); or the
// engine's output of it through the true-peak ceiling at -1 dBTP alone, on
// the chain picked at load or the baseline chain. Only the
// calls inside measuredWork are meant to be counted:
//   valgrind --tool=callgrind --toggle-collect='*measuredWork*' ...
// Prints the frame count and a checksum of the output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <vector>

#include "after_engine/true_peak_ceiling.h"
#include "bench_material.h"
#include "engine/frame.h"
#ifdef VAMBRIX_BENCH_BASELINE
#include "baseline_engine.h"
#endif

namespace {

constexpr int32_t BLOCK_FRAMES = 512;

template <class Subject>
[[gnu::noinline]] void measuredWork(Subject& subject, bench::StereoSignal& signal) {
    for (int32_t pos = 0; pos + BLOCK_FRAMES <= signal.frames(); pos += BLOCK_FRAMES) {
        subject.processBlock(&signal.left[pos], &signal.right[pos], &signal.left[pos],
                             &signal.right[pos], BLOCK_FRAMES);
    }
}

template <class Subject>
int run(std::unique_ptr<Subject> subject, int32_t frames) {
    bench::StereoSignal signal = bench::programSignal(frames);
    measuredWork(*subject, signal);
    double checksum = 0.0;
    for (int32_t n = 0; n < frames; ++n) checksum += signal.left[n] - signal.right[n];
    std::printf("frames %d checksum %.17g\n", frames / BLOCK_FRAMES * BLOCK_FRAMES, checksum);
    return 0;
}

[[gnu::noinline]] void measuredWorkOfCeiling(vambrix::tools::TruePeakCeiling& ceiling,
                                             const std::vector<float>& in, std::vector<float>& out) {
    for (size_t n = 0; n < in.size() / 2; ++n) ceiling.step(&in[2 * n], &out[2 * n]);
}

int runCeiling(const bench::PresetFile& preset, int32_t frames) {
    bench::StereoSignal signal = bench::programSignal(frames);
    bench::Engine engine(preset.path());
    frames = frames / BLOCK_FRAMES * BLOCK_FRAMES;
    for (int32_t pos = 0; pos < frames; pos += BLOCK_FRAMES)
        engine.processBlock(&signal.left[pos], &signal.right[pos], &signal.left[pos],
                            &signal.right[pos], BLOCK_FRAMES);
    std::vector<float> in(2 * static_cast<size_t>(frames)), out(in.size());
    for (int32_t n = 0; n < frames; ++n) {
        in[2 * static_cast<size_t>(n)] = signal.left[n];
        in[2 * static_cast<size_t>(n) + 1] = signal.right[n];
    }
    vambrix::tools::TruePeakCeiling ceiling(2, 44100, -1.0);
    measuredWorkOfCeiling(ceiling, in, out);
    double checksum = 0.0;
    for (const float sample : out) checksum += sample;
    std::printf("frames %d checksum %.17g\n", frames, checksum);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vambrix_bench_fixed engine|engine-baseline|baseline|filterbank|"
                             "ceiling|ceiling-baseline LOWPASS SECONDS\n");
        return 2;
    }
    const bool lowpass = std::strcmp(argv[2], "1") == 0;
    const int32_t frames = std::atoi(argv[3]) * 44100;
    const bench::PresetFile preset(lowpass);
    if (std::strcmp(argv[1], "engine") == 0) {
        return run(std::make_unique<bench::Engine>(preset.path()), frames);
    }
    if (std::strcmp(argv[1], "engine-baseline") == 0) {
        vambrix::useChainPath(vambrix::ChainPath::Baseline);
        return run(std::make_unique<bench::Engine>(preset.path()), frames);
    }
    if (std::strcmp(argv[1], "ceiling") == 0) return runCeiling(preset, frames);
    if (std::strcmp(argv[1], "ceiling-baseline") == 0) {
        vambrix::useChainPath(vambrix::ChainPath::Baseline);
        return runCeiling(preset, frames);
    }
    if (std::strcmp(argv[1], "filterbank") == 0) {
        return run(std::make_unique<bench::FilterBank>(), frames);
    }
#ifdef VAMBRIX_BENCH_BASELINE
    if (std::strcmp(argv[1], "baseline") == 0) {
        return run(std::make_unique<bench::BaselineEngine>(preset.path()), frames);
    }
#endif
    std::fprintf(stderr, "vambrix_bench_fixed: no subject '%s' in this build\n", argv[1]);
    return 2;
}
