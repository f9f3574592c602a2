// vambrix stream's throughput: a WAV stream read from a file descriptor,
// through the engine (converted to 44100 Hz and back where the stream has
// another rate), written to /dev/null block by block as the stream writes a
// pipe. The counter x_real_time is seconds of audio streamed per second of
// wall time.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <benchmark/benchmark.h>

#include "tests/support/loopback_port.h"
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

// The console: the stream with it off, on (its meter thread and server
// running, no client) and on with a browser showing the page (chromium
// polling it ten times a second). Two minutes of audio a run: the demo's
// data ten times over behind one streaming WAV header, written by a
// thread into a pipe as a playout program would.
constexpr int CONSOLE_REPEATS = 10;

// The demo's WAV header marked as a stream of unknown length, and its data.
std::pair<std::string, std::string> streamingWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t data = bytes.find("data");
    std::string header = bytes.substr(0, data + 8);
    for (const size_t at : {size_t{4}, data + 4}) header.replace(at, 4, "\xff\xff\xff\xff");
    return {header, bytes.substr(data + 8)};
}

// chromium on the page, through node; ends when its standard input closes.
struct Browser {
    pid_t pid = -1;
    int input = -1;
    FILE* output = nullptr;

    explicit Browser(const std::string& address) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(toChild[0], STDIN_FILENO);
            dup2(fromChild[1], STDOUT_FILENO);
            close(toChild[1]);
            close(fromChild[0]);
            const std::string script = std::string(VAMBRIX_SOURCE_DIR) + "/bench/console_browser.js";
            execlp("node", "node", script.c_str(), address.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        input = toChild[1];
        output = fdopen(fromChild[0], "r");
    }
    // True once the page is open (read after the first stream has started).
    bool attached() {
        char line[64] = {};
        return output != nullptr && fgets(line, sizeof line, output) != nullptr &&
               std::string(line) == "attached\n";
    }
    ~Browser() {
        if (input >= 0) close(input);
        if (output != nullptr) fclose(output);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

void BM_StreamConsole(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));  // 0 off, 1 on, 2 on with a browser
    const vambrix::testing::TempFolder folder("vambrix-bench-");
    const std::string demo = folder.file("demo.wav");
    writeDemoSignal(demo, ENGINE_RATE);
    const auto [header, data] = streamingWav(demo);
    std::ofstream(folder.file("Vambrix.in")) << "";
    StreamCommand command;
    command.preset = "default";
    command.settingsFile = folder.file("Vambrix.in");
    command.statusPage = folder.file("Vambrix.html");
    const int port = vambrix::testing::freeLoopbackPort();
    if (mode > 0) command.console = "127.0.0.1:" + std::to_string(port);
    std::unique_ptr<Browser> browser;
    if (mode == 2) browser = std::make_unique<Browser>("http://127.0.0.1:" + std::to_string(port) + "/");
    const int sink = open("/dev/null", O_WRONLY);
    // One stream of the two minutes, from a writer thread through a pipe.
    auto streamOnce = [&] {
        int audio[2];
        if (pipe(audio) != 0) return false;
        std::thread writer([&, in = audio[1]] {
            auto put = [in](const std::string& bytes) {
                for (size_t at = 0; at < bytes.size();) {
                    const ssize_t n = write(in, bytes.data() + at, bytes.size() - at);
                    if (n <= 0) return;
                    at += static_cast<size_t>(n);
                }
            };
            put(header);
            for (int r = 0; r < CONSOLE_REPEATS; ++r) put(data);
            close(in);
        });
        const bool done = streamAudio(command, audio[0], sink) == 0;
        writer.join();
        close(audio[0]);
        return done;
    };
    if (browser) {
        // Streams, untimed, until the browser has the page open: from then
        // on it finds each new stream's console on the same port at once.
        std::atomic<int> attached{0};
        std::thread attach([&] { attached = browser->attached() ? 1 : -1; });
        for (int tries = 0; attached.load() == 0 && tries < 60; ++tries) streamOnce();
        attach.join();
        if (attached.load() != 1) state.SkipWithError("the browser did not open the page");
    }
    for (auto _ : state) {
        if (!streamOnce()) state.SkipWithError("the stream failed");
    }
    close(sink);
    state.counters["x_real_time"] = benchmark::Counter(
        DEMO_SECONDS * CONSOLE_REPEATS * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

BENCHMARK(BM_StreamConsole)
    ->ArgName("console")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);

}  // namespace
}  // namespace vambrix::tools

BENCHMARK_MAIN();
