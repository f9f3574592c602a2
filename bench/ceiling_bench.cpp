// The true-peak ceiling alone at -1 dBTP, per frame, on the engine's output
// of program-like stereo with the shipped default preset (loud, as the
// presets make it, so that the ceiling acts), on the chain the engine picks
// at load and held to its baseline (SSE2) chain; the summary gives the
// fastest of five repetitions of each.
//
//   ceiling_bench [BENCHMARK_OPTIONS] [FILE]
//
// FILE: a 44.1 kHz stereo file to run the ceiling on instead, such as a
// render of real music with --ceiling off --bits 32f.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "after_engine/true_peak_ceiling.h"
#include "bench_material.h"
#include "engine/frame.h"

namespace {

constexpr int32_t SIGNAL_FRAMES = 10 * 44100;
constexpr int32_t BLOCK_FRAMES = 512;
constexpr int SAMPLE_RATE = 44100;
constexpr double CEILING_DBTP = -1.0;
constexpr int REPETITIONS = 5;

// The file to run on, if one is named.
const char* materialFile = nullptr;

std::vector<float> fileFrames(const char* path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr || info.channels != 2 || info.samplerate != SAMPLE_RATE ||
        info.frames < BLOCK_FRAMES) {
        std::fprintf(stderr, "ceiling_bench: %s: not a 44.1 kHz stereo file\n", path);
        std::exit(2);
    }
    std::vector<float> frames(2 * static_cast<size_t>(info.frames));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    return frames;
}

// The engine's output, interleaved as the ceiling takes it.
const std::vector<float>& engineOutput() {
    static const std::vector<float> frames = [] {
        if (materialFile != nullptr) return fileFrames(materialFile);
        return bench::interleavedEngineOutput(SIGNAL_FRAMES, BLOCK_FRAMES);
    }();
    return frames;
}

// range(0): 1 for the chain picked at load, 0 for the baseline chain.
void ceiling(benchmark::State& bench) {
    const vambrix::ChainPath atLoad = vambrix::chainPathInUse();
    if (bench.range(0) == 0) vambrix::useChainPath(vambrix::ChainPath::Baseline);
    const std::vector<float>& in = engineOutput();
    std::vector<float> out(2 * BLOCK_FRAMES);
    vambrix::tools::TruePeakCeiling limiter(2, SAMPLE_RATE, CEILING_DBTP);
    int32_t pos = 0;
    for (auto _ : bench) {
        for (int32_t n = 0; n < BLOCK_FRAMES; ++n)
            limiter.step(&in[2 * static_cast<size_t>(pos + n)], &out[2 * static_cast<size_t>(n)]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        pos += BLOCK_FRAMES;
        if (2 * static_cast<size_t>(pos + BLOCK_FRAMES) > in.size()) pos = 0;
    }
    vambrix::useChainPath(atLoad);
    bench.SetItemsProcessed(bench.iterations() * BLOCK_FRAMES);
}

BENCHMARK(ceiling)->ArgName("at_load")->Arg(1)->Arg(0)->MinTime(0.3)->Repetitions(REPETITIONS);

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const double ns = run.GetAdjustedRealTime() / BLOCK_FRAMES;
            const auto [it, fresh] = nsPerFrame_.emplace(run.run_name.args, ns);
            if (!fresh && ns < it->second) it->second = ns;
        }
    }
    void printSummary() const {
        const char* const path =
            vambrix::chainPathInUse() == vambrix::ChainPath::Avx2 ? "AVX2" : "baseline";
        std::printf("\n%-32s %10s %12s\n", "true-peak ceiling", "ns/frame", "x real time");
        for (const auto& [args, ns] : nsPerFrame_) {
            const std::string label = args == "at_load:1" ? std::string("chain at load (") + path + ")"
                                                          : std::string("baseline chain");
            std::printf("%-32s %10.1f %12.0f\n", label.c_str(), ns, 1e9 / (ns * SAMPLE_RATE));
        }
    }

private:
    std::map<std::string, double> nsPerFrame_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc == 2) materialFile = argv[1];
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
