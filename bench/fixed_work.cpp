// A fixed amount of work for counting instructions with callgrind, a
// figure that does not drift with the machine's load:
//
//   vambrix_bench_fixed engine|engine-baseline|baseline|filterbank LOWPASS SECONDS
//
// runs that many seconds of program-like stereo through the subject (the
// engine on the path it picks at load, the engine on its baseline path, the
// engine before the speed work, or the bare filter bank) in
// 512-frame blocks, with the default preset (low-pass 0 or 1). Only the
// calls inside measuredWork are meant to be counted:
//   valgrind --tool=callgrind --toggle-collect='*measuredWork*' ...
// Prints the frame count and a checksum of the output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vambrix_bench_fixed engine|engine-baseline|baseline|filterbank "
                             "LOWPASS SECONDS\n");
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
