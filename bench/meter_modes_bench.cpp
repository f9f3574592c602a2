// What each of libebur128's modes costs per stereo frame on the engine's
// output of program-like stereo (the default preset): the K-weighting every
// mode runs, integrated loudness, loudness range, sample peak, true peak,
// all of them as the renderer's meters once ran them, and the true peak
// read only where it can rise (TruePeakReading) as they run it now.
#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cstdint>
#include <vector>

#include "bench_material.h"
#include "metering/true_peak_reading.h"

namespace {

constexpr int32_t SIGNAL_FRAMES = 10 * 44100;
constexpr int32_t BLOCK_FRAMES = 512;
// As the renderer hands its meters the frames.
constexpr size_t METER_BLOCK_FRAMES = 16384;

const std::vector<float>& engineOutput() {
    static const std::vector<float> frames = [] {
        return bench::interleavedEngineOutput(SIGNAL_FRAMES, BLOCK_FRAMES);
    }();
    return frames;
}

// range(0): libebur128's modes.
void libebur128Modes(benchmark::State& bench) {
    const std::vector<float>& in = engineOutput();
    const size_t frames = in.size() / 2;
    for (auto _ : bench) {
        ebur128_state* meter = ebur128_init(2, 44100, static_cast<int>(bench.range(0)));
        for (size_t pos = 0; pos < frames; pos += METER_BLOCK_FRAMES)
            ebur128_add_frames_float(meter, &in[2 * pos], std::min(METER_BLOCK_FRAMES, frames - pos));
        ebur128_destroy(&meter);
    }
    bench.SetItemsProcessed(bench.iterations() * static_cast<int64_t>(frames));
}

BENCHMARK(libebur128Modes)
    ->ArgName("mode")
    ->Arg(EBUR128_MODE_M)
    ->Arg(EBUR128_MODE_I)
    ->Arg(EBUR128_MODE_I | EBUR128_MODE_LRA)
    ->Arg(EBUR128_MODE_SAMPLE_PEAK)
    ->Arg(EBUR128_MODE_TRUE_PEAK)
    ->Arg(EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK)
    ->Arg(EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK)
    ->Unit(benchmark::kMillisecond);

void truePeakReading(benchmark::State& bench) {
    const std::vector<float>& in = engineOutput();
    const size_t frames = in.size() / 2;
    for (auto _ : bench) {
        vambrix::tools::TruePeakReading reading(2, 44100);
        for (size_t pos = 0; pos < frames; pos += METER_BLOCK_FRAMES)
            reading.add(&in[2 * pos], std::min(METER_BLOCK_FRAMES, frames - pos));
        benchmark::DoNotOptimize(reading.peak());
    }
    bench.SetItemsProcessed(bench.iterations() * static_cast<int64_t>(frames));
}

BENCHMARK(truePeakReading)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
