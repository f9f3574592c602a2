// Engine throughput on program-like stereo with the shipped default preset
// (low-pass off and on), beside the engine before the speed work and the
// bare band-split filter bank, all in the same run. After the runs a
// summary gives ns per frame, times real time on one core, the cost
// relative to the filter bank, and the speed-up over the earlier engine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_material.h"
#include "engine/frame.h"
#ifdef VAMBRIX_BENCH_BASELINE
#include "baseline_engine.h"
#endif

namespace {

constexpr int32_t SIGNAL_FRAMES = 10 * 44100;
constexpr double SAMPLE_RATE = 44100.0;
// The summary takes the fastest repetition of each: other work on the
// machine only ever adds time.
constexpr int REPETITIONS = 5;

const bench::StereoSignal& material() {
    static const bench::StereoSignal signal = bench::programSignal(SIGNAL_FRAMES);
    return signal;
}

template <class Subject>
std::unique_ptr<Subject> makeSubject(bool lowpass) {
    if constexpr (std::is_same_v<Subject, bench::FilterBank>) {
        return std::make_unique<Subject>();
    } else {
        const bench::PresetFile preset(lowpass);
        return std::make_unique<Subject>(preset.path());
    }
}

// The engine held to its baseline (SSE2) compilation of the signal chain,
// beside the path it picks at load.
class BaselinePathEngine : public bench::Engine {
public:
    using bench::Engine::Engine;
    void processBlock(const float* inL, const float* inR, float* outL, float* outR,
                      int32_t frames) {
        const vambrix::ChainPath atLoad = vambrix::chainPathInUse();
        vambrix::useChainPath(vambrix::ChainPath::Baseline);
        bench::Engine::processBlock(inL, inR, outL, outR, frames);
        vambrix::useChainPath(atLoad);
    }
};

// range(0): low-pass off or on; range(1): frames per block.
template <class Subject>
void processProgram(benchmark::State& bench) {
    const bool lowpass = bench.range(0) != 0;
    const int32_t block = static_cast<int32_t>(bench.range(1));
    const auto subject = makeSubject<Subject>(lowpass);
    const bench::StereoSignal& in = material();
    bench::StereoSignal out = in;
    int32_t pos = 0;
    for (auto _ : bench) {
        subject->processBlock(&in.left[pos], &in.right[pos], &out.left[pos], &out.right[pos],
                              block);
        benchmark::DoNotOptimize(out.left.data());
        benchmark::ClobberMemory();
        pos += block;
        if (pos + block > SIGNAL_FRAMES) pos = 0;
    }
    bench.SetItemsProcessed(bench.iterations() * block);
    bench.counters["frames_per_block"] = block;
}

void blockArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"lowpass", "block"});
    for (const int64_t lowpass : {0, 1}) {
        for (const int64_t block : {64, 512}) b->Args({lowpass, block});
    }
    b->MinTime(0.3)->Repetitions(REPETITIONS);
}

BENCHMARK_TEMPLATE(processProgram, bench::Engine)->Apply(blockArgs);
BENCHMARK_TEMPLATE(processProgram, BaselinePathEngine)->Apply(blockArgs);
#ifdef VAMBRIX_BENCH_BASELINE
BENCHMARK_TEMPLATE(processProgram, bench::BaselineEngine)->Apply(blockArgs);
#endif
BENCHMARK_TEMPLATE(processProgram, bench::FilterBank)
    ->ArgNames({"lowpass", "block"})
    ->Args({0, 512})
    ->MinTime(0.3)
    ->Repetitions(REPETITIONS);

// Collects the fastest ns per frame of each benchmark while printing as
// usual.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const double ns = run.GetAdjustedRealTime() / run.counters.at("frames_per_block");
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            const auto [it, fresh] = nsPerFrame_.emplace(name, ns);
            if (!fresh && ns < it->second) it->second = ns;
        }
    }

    void printSummary() const {
        const auto find = [&](const std::string& name) {
            const auto it = nsPerFrame_.find(name);
            return it == nsPerFrame_.end() ? 0.0 : it->second;
        };
        const double bank = find("processProgram<bench::FilterBank>/lowpass:0/block:512");
        std::printf("\n%-40s %10s %12s %14s %12s\n", "", "ns/frame", "x real time",
                    "x filter bank", "speed-up");
        std::printf("%-40s %10.1f %12.0f %14s %12s\n", "filter bank alone", bank,
                    1e9 / (bank * SAMPLE_RATE), "1.00", "");
        const char* const path = vambrix::chainPathInUse() == vambrix::ChainPath::Avx2
                                     ? "AVX2"
                                     : "baseline";
        for (const char* lowpass : {"0", "1"}) {
            for (const char* block : {"64", "512"}) {
                const std::string args =
                    std::string("/lowpass:") + lowpass + "/block:" + block;
                const double before = find("processProgram<bench::BaselineEngine>" + args);
                const struct {
                    std::string subject, label;
                } rows[] = {{"processProgram<bench::Engine>", std::string("engine (") + path + ")"},
                            {"processProgram<BaselinePathEngine>",
                             "engine (baseline)"}};
                for (const auto& row : rows) {
                    const double now = find(row.subject + args);
                    if (now <= 0) continue;
                    const std::string label = row.label + ", low-pass " +
                                              (lowpass[0] == '1' ? "on" : "off") + ", block " +
                                              block;
                    std::printf("%-40s %10.1f %12.0f %14.2f", label.c_str(), now,
                                1e9 / (now * SAMPLE_RATE), bank > 0 ? now / bank : 0.0);
                    if (before > 0) {
                        std::printf(" %11.2fx  (before: %.1f ns)\n", before / now, before);
                    } else {
                        std::printf(" %12s\n", "-");
                    }
                }
            }
        }
    }

private:
    std::map<std::string, double> nsPerFrame_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
