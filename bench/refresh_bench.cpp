// The settings refresh as the audio callback meets it. The frame loop runs
// the refresh once a second between two frames, so one small host block in
// each second carries it; that block must still finish well inside its
// time (64 frames last 1451 us).
//
//   refreshBlock     the worst and the median 64-frame block that holds a
//                    refresh, over many refreshes with the default preset
//                    as the settings file in a folder on the local disk;
//                    three runs, and their median
//   statusPageWrite, settingsFileRead, settingsParse
//                    the refresh's three parts on their own
//   hostileRefreshBlock/N
//                    the worst refresh block when the settings file or the
//                    status page is something no one should read or write:
//                    a pipe nobody writes, a link to a device, a huge file,
//                    a link to another file
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "settings/refresh.h"
#include "settings/regular_file.h"
#include "settings/settings_paths.h"
#include "settings/settings_reader.h"
#include "settings/status_page.h"
#include "tests/support/program_signal.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t BLOCK_FRAMES = 64;
constexpr int32_t SIGNAL_FRAMES = 4 * vambrix::SAMPLE_RATE;

std::string presetText() {
    std::ifstream in(fs::path(VAMBRIX_PRESETS_DIR) / "default.in", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of the local disk with the default preset as the settings file
// and room for the status page.
struct RefreshFolder {
    vambrix::testing::TempFolder folder{"vambrix-refresh-bench-"};
    fs::path dir = folder.path();
    fs::path settings = dir / "Vambrix.in", page = dir / "Vambrix.html";
    vambrix::SettingsPaths paths = {settings.string(), page.string()};

    RefreshFolder() { std::ofstream(settings, std::ios::binary) << presetText(); }
};

// The tests' program signal, interleaved.
std::vector<float> interleavedProgram() {
    const vambrix::testing::StereoBuffer signal =
        vambrix::testing::programSignal(SIGNAL_FRAMES, 1);
    std::vector<float> interleaved;
    for (size_t n = 0; n < signal.left.size(); ++n) {
        interleaved.push_back(signal.left[n]);
        interleaved.push_back(signal.right[n]);
    }
    return interleaved;
}

// One 64-frame block of the program, split into the two channel arrays.
struct StereoBlock {
    float left[BLOCK_FRAMES], right[BLOCK_FRAMES];

    void fill(const std::vector<float>& interleaved, size_t frame) {
        for (int32_t n = 0; n < BLOCK_FRAMES; ++n) {
            left[n] = interleaved[2 * (frame + n)];
            right[n] = interleaved[2 * (frame + n) + 1];
        }
    }
};

struct BlockTimes {
    double worstUs = 0;
    double medianUs = 0;
};

// Plays the program in 64-frame blocks until `refreshes` refreshes have
// happened, timing each block that holds one.
BlockTimes timeRefreshBlocks(const vambrix::SettingsPaths& paths, int refreshes) {
    static const std::vector<float> program = interleavedProgram();
    const auto state = vambrix::loadEngine();
    vambrix::refreshSettings(*state, paths);

    std::vector<double> times;
    StereoBlock block;
    for (size_t frame = 0; static_cast<int>(times.size()) < refreshes;
         frame = (frame + 2 * BLOCK_FRAMES > SIGNAL_FRAMES) ? 0 : frame + BLOCK_FRAMES) {
        block.fill(program, frame);
        const int32_t counterBefore = state->refreshCounter;
        const Clock::time_point start = Clock::now();
        vambrix::processBlock(*state, block.left, block.right, block.left, block.right,
                              BLOCK_FRAMES, vambrix::REPLACE_OUTPUT,
                              vambrix::SettingsRefresh{&paths});
        const Clock::time_point end = Clock::now();
        benchmark::DoNotOptimize(block.left[0]);
        // The counter restarts from 0 at a refresh.
        if (state->refreshCounter < counterBefore + BLOCK_FRAMES) {
            times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
    }
    std::sort(times.begin(), times.end());
    return {times.back(), times[times.size() / 2]};
}

void reportBlocks(benchmark::State& bench, const BlockTimes& t) {
    bench.counters["worst_block_us"] = t.worstUs;
    bench.counters["median_block_us"] = t.medianUs;
}

void refreshBlock(benchmark::State& bench) {
    const RefreshFolder folder;
    const int refreshes = static_cast<int>(bench.range(0));
    for (auto _ : bench) reportBlocks(bench, timeRefreshBlocks(folder.paths, refreshes));
}

void statusPageWrite(benchmark::State& bench) {
    const RefreshFolder folder;
    const auto state = vambrix::loadEngine();
    for (auto _ : bench) vambrix::writeStatusPage(vambrix::engineView(*state), folder.page.c_str());
}

void settingsFileRead(benchmark::State& bench) {
    const RefreshFolder folder;
    std::vector<char> bytes(vambrix::SETTINGS_READ_MAX);
    for (auto _ : bench) {
        benchmark::DoNotOptimize(
            vambrix::readRegularFile(folder.settings.c_str(), bytes.data(), bytes.size()));
    }
}

void settingsParse(benchmark::State& bench) {
    const std::string text = presetText();
    vambrix::EngineParams params = vambrix::defaultEngineParams();
    for (auto _ : bench) {
        vambrix::readSettingsText(params, text);
        benchmark::DoNotOptimize(params);
    }
}

// The hostile places of the fixed paths, each set up in a fresh folder.
struct HostileCase {
    const char* name;
    void (*make)(const RefreshFolder&);
};

void sizedSettingsFile(const RefreshFolder& f, std::uintmax_t bytes) {
    const std::string preset = presetText();
    std::ofstream out(f.settings, std::ios::binary | std::ios::trunc);
    for (std::uintmax_t n = 0; n + preset.size() <= bytes; n += preset.size()) out << preset;
}

void replaceWithLink(const fs::path& at, const fs::path& target) {
    fs::remove(at);
    fs::create_symlink(target, at);
}

const HostileCase HOSTILE_CASES[] = {
    {"settings_fifo",
     [](const RefreshFolder& f) {
         fs::remove(f.settings);
         mkfifo(f.settings.c_str(), 0600);
     }},
    {"settings_link_to_dev_zero", [](const RefreshFolder& f) { replaceWithLink(f.settings, "/dev/zero"); }},
    {"settings_link_to_dev_urandom",
     [](const RefreshFolder& f) { replaceWithLink(f.settings, "/dev/urandom"); }},
    {"settings_1MB", [](const RefreshFolder& f) { sizedSettingsFile(f, 1u << 20); }},
    {"settings_10MB", [](const RefreshFolder& f) { sizedSettingsFile(f, 10u << 20); }},
    {"settings_1GB_sparse", [](const RefreshFolder& f) { fs::resize_file(f.settings, 1u << 30); }},
    {"page_fifo", [](const RefreshFolder& f) { mkfifo(f.page.c_str(), 0600); }},
    {"page_link_to_other_file",
     [](const RefreshFolder& f) {
         std::ofstream(f.dir / "other.txt") << std::string(100000, 'x');
         replaceWithLink(f.page, f.dir / "other.txt");
     }},
};

void hostileRefreshBlock(benchmark::State& bench) {
    const HostileCase& c = HOSTILE_CASES[bench.range(0)];
    bench.SetLabel(c.name);
    const RefreshFolder folder;
    c.make(folder);
    for (auto _ : bench) reportBlocks(bench, timeRefreshBlocks(folder.paths, 10));
}

}  // namespace

BENCHMARK(refreshBlock)
    ->ArgName("refreshes")
    ->Arg(200)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(statusPageWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(settingsFileRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(settingsParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(hostileRefreshBlock)
    ->DenseRange(0, std::size(HOSTILE_CASES) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
