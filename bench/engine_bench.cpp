// processBlock throughput on program-like stereo with the shipped default
// preset, low-pass off and on. The settings file is real and the frame
// loop re-reads it (and rewrites the status page) on its own cadence, so
// the periodic refresh is part of the figure. Prints frames per second,
// times real time at 44100 Hz, and a checksum of the output.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "settings/refresh.h"
#include "settings/settings_paths.h"
#include "tools/demo_signal.h"

namespace {

namespace fs = std::filesystem;
using vambrix::EngineState;

constexpr int32_t SIGNAL_FRAMES = 10 * vambrix::SAMPLE_RATE;

struct StereoBuffer {
    std::vector<float> left, right;
};

// The demo signal (kick, bass, chords, hi-hat; quiet, then loud), split
// into the two channel arrays processBlock takes.
StereoBuffer programSignal() {
    const std::vector<float> interleaved =
        vambrix::tools::demoSignal(SIGNAL_FRAMES, vambrix::SAMPLE_RATE);
    StereoBuffer out;
    for (size_t i = 0; i < interleaved.size(); i += 2) {
        out.left.push_back(interleaved[i]);
        out.right.push_back(interleaved[i + 1]);
    }
    return out;
}
constexpr int32_t BLOCK_FRAMES = 512;

// A folder with the default preset as the settings file, plus the
// low-pass switch when asked for.
struct SettingsFolder {
    fs::path dir;
    std::string settings, status;

    explicit SettingsFolder(bool lowpass) {
        dir = fs::temp_directory_path() / ("vambrix-bench-" + std::to_string(lowpass));
        fs::create_directories(dir);
        settings = (dir / "Vambrix.in").string();
        status = (dir / "Vambrix.html").string();
        fs::copy_file(fs::path(VAMBRIX_PRESETS_DIR) / "default.in", settings,
                      fs::copy_options::overwrite_existing);
        std::ofstream(settings, std::ios::app) << "\nStFilter = " << (lowpass ? 1 : 0) << "\n";
    }
    ~SettingsFolder() { fs::remove_all(dir); }
};

void processProgram(benchmark::State& bench) {
    const bool lowpass = bench.range(0) != 0;
    const SettingsFolder folder(lowpass);
    const vambrix::SettingsPaths paths = {folder.settings, folder.status};
    const auto state = vambrix::loadEngine();
    vambrix::refreshSettings(*state, paths);
    const StereoBuffer in = programSignal();
    StereoBuffer out = in;

    int32_t pos = 0;
    double checksum = 0.0;
    for (auto _ : bench) {
        vambrix::processBlock(*state, &in.left[pos], &in.right[pos], &out.left[pos],
                              &out.right[pos], BLOCK_FRAMES, vambrix::REPLACE_OUTPUT,
                              vambrix::SettingsRefresh{&paths});
        checksum += out.left[pos] + out.right[pos + BLOCK_FRAMES - 1];
        benchmark::DoNotOptimize(out.left.data());
        pos += BLOCK_FRAMES;
        if (pos + BLOCK_FRAMES > SIGNAL_FRAMES) pos = 0;
    }
    const double frames = static_cast<double>(bench.iterations()) * BLOCK_FRAMES;
    bench.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    bench.counters["x_realtime"] =
        benchmark::Counter(frames / vambrix::SAMPLE_RATE, benchmark::Counter::kIsRate);
    bench.counters["checksum"] = checksum;
}

}  // namespace

BENCHMARK(processProgram)->ArgName("lowpass")->Arg(0)->Arg(1)->MinTime(2.0);
BENCHMARK_MAIN();
