// What --report costs: the same render with and without its report (the
// series recorded through the render, the page and the JSON written),
// in pairs run one after the other, the order swapped in every other
// pair so that neither side always runs on a warmer machine. Prints each
// pair's wall and processor times (all threads: the meters run on their
// own) and the medians of the ratios.
// The material is the demo signal at 48 kHz (resampled to the engine's
// rate and back, as most files are).
//   report_overhead [PAIRS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "report/report_files.h"
#include "report/report_page.h"
#include "render/demo_signal.h"
#include "render/render_file.h"
#include "tests/support/temp_folder.h"

namespace vambrix::tools {
namespace {

constexpr int DEFAULT_PAIRS = 21;
constexpr int RATE = 48000;

// Wall time and processor time (every thread's, user and system) of one call.
struct Spent {
    double wall;
    double processor;
};

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Spent spentOn(const std::function<void()>& work) {
    const double processor = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            processorSeconds() - processor};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int run(int pairs) {
    const vambrix::testing::TempFolder folder("vambrix-bench-");
    const std::string input = folder.file("in.wav");
    writeDemoSignal(input, RATE);
    RenderJob job;
    job.input = input;
    job.output = folder.file("out.wav");
    job.engine.preset = findPreset(DEFAULT_PRESET_NAME);
    const auto plain = [&] { renderFile(job); };
    const auto reported = [&] {
        RenderTrace trace;
        RenderJob traced = job;
        traced.trace = &trace;
        const RenderReport render = renderFile(traced);
        const report::ReportInput shown{job.input,
                                        job.output,
                                        {"the preset 'default'", "", "default", -1.0, {}},
                                        render,
                                        trace};
        report::writeReportFile(folder.file("out.report.html"), report::reportPage(shown));
        report::writeReportFile(folder.file("out.json"), report::reportJson(shown));
    };
    plain();  // warm the caches and the file
    std::vector<double> wallRatios, processorRatios;
    std::printf("%6s %12s %12s %8s %14s %14s %8s\n", "pair", "without s", "with s", "ratio",
                "cpu without s", "cpu with s", "ratio");
    for (int pair = 0; pair < pairs; ++pair) {
        Spent without{}, with{};
        if (pair % 2 == 0) {
            without = spentOn(plain);
            with = spentOn(reported);
        } else {
            with = spentOn(reported);
            without = spentOn(plain);
        }
        wallRatios.push_back(with.wall / without.wall);
        processorRatios.push_back(with.processor / without.processor);
        std::printf("%6d %12.3f %12.3f %8.4f %14.3f %14.3f %8.4f\n", pair + 1, without.wall,
                    with.wall, wallRatios.back(), without.processor, with.processor,
                    processorRatios.back());
    }
    const double wall = median(wallRatios), processor = median(processorRatios);
    std::printf(
        "median ratio with --report / without: wall time %.4f (%+.1f %%), "
        "processor time %.4f (%+.1f %%)\n",
        wall, 100.0 * (wall - 1.0), processor, 100.0 * (processor - 1.0));
    return 0;
}

}  // namespace
}  // namespace vambrix::tools

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::atoi(argv[1]) : vambrix::tools::DEFAULT_PAIRS;
    return vambrix::tools::run(std::max(1, pairs));
}
