// A default render with the true-peak ceiling and a loudness target
// (-16 LUFS, -1 dBTP), beside ffmpeg's loudnorm filter doing the same job
// in its two passes (measure, then normalise with the measured figures),
// on the same file in the same run. The counter x_real_time is seconds of
// audio per second of wall time.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "tests/support/temp_folder.h"
#include "render/demo_signal.h"
#include "render/render_file.h"

namespace vambrix::tools {
namespace {

constexpr double TARGET_LUFS = -16.0;
constexpr double CEILING_DBTP = -1.0;

void countRealTime(benchmark::State& state) {
    state.counters["x_real_time"] = benchmark::Counter(
        DEMO_SECONDS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RenderWithCeilingAndTarget(benchmark::State& state) {
    const vambrix::testing::TempFolder folder("vambrix-bench-");
    RenderJob job;
    job.input = folder.file("demo.wav");
    job.output = folder.file("out.wav");
    writeDemoSignal(job.input, static_cast<int>(state.range(0)));
    job.engine.preset = findPreset(DEFAULT_PRESET_NAME);
    job.options.ceilingDbtp = CEILING_DBTP;
    job.options.targetLufs = TARGET_LUFS;
    for (auto _ : state) renderFile(job);
    countRealTime(state);
}

std::string readText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The figure after "key" : "..." in loudnorm's JSON.
std::string figure(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\"");
    if (at == std::string::npos) return "";
    const size_t open = json.find('"', json.find(':', at) + 1);
    return json.substr(open + 1, json.find('"', open + 1) - open - 1);
}

void runOrSkip(benchmark::State& state, const std::string& command) {
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

void BM_FfmpegLoudnormTwoPass(benchmark::State& state) {
    const vambrix::testing::TempFolder folder("vambrix-bench-");
    const std::string input = folder.file("demo.wav");
    writeDemoSignal(input, static_cast<int>(state.range(0)));
    const std::string rate = std::to_string(state.range(0));
    const std::string filter = "loudnorm=I=" + std::to_string(TARGET_LUFS) +
                               ":TP=" + std::to_string(CEILING_DBTP) + ":LRA=11";
    const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -nostats -y -i '" + input + "'";
    for (auto _ : state) {
        runOrSkip(state, ffmpeg + " -af " + filter + ":print_format=json -f null - 2>'" +
                             folder.file("pass1.txt") + "'");
        const std::string json = readText(folder.file("pass1.txt"));
        const std::string measured = ":measured_I=" + figure(json, "input_i") +
                                     ":measured_TP=" + figure(json, "input_tp") +
                                     ":measured_LRA=" + figure(json, "input_lra") +
                                     ":measured_thresh=" + figure(json, "input_thresh") +
                                     ":offset=" + figure(json, "target_offset") + ":linear=true";
        // loudnorm works at 192 kHz; the result goes back to the file's rate.
        runOrSkip(state, ffmpeg + " -af " + filter + measured + " -ar " + rate + " '" +
                             folder.file("out.wav") + "' 2>/dev/null");
    }
    countRealTime(state);
}

BENCHMARK(BM_RenderWithCeilingAndTarget)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegLoudnormTwoPass)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vambrix::tools

BENCHMARK_MAIN();
