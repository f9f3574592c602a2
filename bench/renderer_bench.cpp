// Renderer throughput: a whole file through the pipeline of vambrix
// process (read, pre-roll, engine, alignment, loudness of both ends,
// write), with and without resampling and loudness. The counter x_real_time is seconds
// of audio rendered per second of wall time.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "tests/support/temp_folder.h"
#include "render/demo_signal.h"
#include "render/render_file.h"

namespace vambrix::tools {
namespace {

constexpr int ENGINE_RATE = 44100;
constexpr int RESAMPLED_RATE = 48000;

void renderDemo(benchmark::State& state, int rate, const RenderOptions& options) {
    // A folder of its own for the inputs and outputs, removed at the end.
    const vambrix::testing::TempFolder folder("vambrix-bench-");
    const std::string input = folder.file("demo.wav");
    writeDemoSignal(input, rate);
    RenderJob job;
    job.input = input;
    job.output = folder.file("out.wav");
    job.engine.preset = findPreset(DEFAULT_PRESET_NAME);
    job.options = options;
    for (auto _ : state) renderFile(job);
    state.counters["x_real_time"] = benchmark::Counter(
        DEMO_SECONDS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RenderResampled48k(benchmark::State& state) {
    renderDemo(state, RESAMPLED_RATE, RenderOptions{});
}

void BM_RenderAtEngineRate(benchmark::State& state) {
    renderDemo(state, ENGINE_RATE, RenderOptions{});
}

// As with --quiet: no loudness table, so nothing is measured.
void BM_RenderResampled48kQuiet(benchmark::State& state) {
    RenderOptions quiet;
    quiet.measureLoudness = false;
    renderDemo(state, RESAMPLED_RATE, quiet);
}

void BM_RenderAtEngineRateQuiet(benchmark::State& state) {
    RenderOptions quiet;
    quiet.measureLoudness = false;
    renderDemo(state, ENGINE_RATE, quiet);
}

void BM_RenderRawStream(benchmark::State& state) {
    RenderOptions raw;
    raw.resample = false;
    raw.keepLatency = true;
    raw.prerollSeconds = 0.0;
    renderDemo(state, ENGINE_RATE, raw);
}

BENCHMARK(BM_RenderResampled48k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderResampled48kQuiet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderAtEngineRate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderAtEngineRateQuiet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderRawStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vambrix::tools

BENCHMARK_MAIN();
