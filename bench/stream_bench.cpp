// vambrix stream's throughput: a WAV stream read from a file descriptor,
// through the engine (converted to 44100 Hz and back where the stream has
// another rate), written to /dev/null block by block as the stream writes a
// pipe. The counter x_real_time is seconds of audio streamed per second of
// wall time.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "tests/support/temp_folder.h"
#include "render/demo_signal.h"
#include "cli/stream_command.h"

namespace vambrix::tools {
namespace {

constexpr int ENGINE_RATE = 44100;
constexpr int RESAMPLED_RATE = 48000;

void streamDemo(benchmark::State& state, int rate) {
    const vambrix::testing::TempFolder folder("vambrix-bench-");
    const std::string input = folder.file("demo.wav");
    writeDemoSignal(input, rate);
    std::ofstream(folder.file("Vambrix.in")) << "";  // the preset's values stay
    StreamCommand command;
    command.preset = "default";
    command.settingsFile = folder.file("Vambrix.in");
    command.statusPage = folder.file("Vambrix.html");
    const int sink = open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        const int source = open(input.c_str(), O_RDONLY);
        if (streamAudio(command, source, sink) != 0) state.SkipWithError("the stream failed");
        close(source);
    }
    close(sink);
    state.counters["x_real_time"] = benchmark::Counter(
        DEMO_SECONDS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_StreamAtEngineRate(benchmark::State& state) { streamDemo(state, ENGINE_RATE); }
void BM_StreamResampled48k(benchmark::State& state) { streamDemo(state, RESAMPLED_RATE); }

BENCHMARK(BM_StreamAtEngineRate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamResampled48k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vambrix::tools

BENCHMARK_MAIN();
