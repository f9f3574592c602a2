// The series a render records for its report: they leave the audio as it
// is, cover the output in whole steps, and show the ceiling where it acted.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "render/render_file.h"
#include "renderer_fixture.h"

namespace vambrix::tools::test {
namespace {

constexpr int WAV_FLOAT = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr double SECONDS = 4.05;  // 40 whole steps and a part
constexpr size_t WHOLE_STEPS = 40;

class RenderTraceTest : public RendererTest {
protected:
    // Renders `input` with the options, traced or not; returns the output.
    AudioData render(const std::string& input, const RenderOptions& options, RenderTrace* trace,
                     const std::string& output) {
        RenderJob job{input, path(output), {}, options, trace};
        job.engine.preset = findPreset(DEFAULT_PRESET_NAME);
        report_ = renderFile(job);
        return readAudio(path(output));
    }
    RenderReport report_;
};

struct TracedCase {
    const char* name;
    int rate;
    bool target;  // the two-pass render through the spool
};

// Test names and failures show the case by its name.
void PrintTo(const TracedCase& c, std::ostream* os) {
    *os << c.name;
}

class TraceKeepsAudio : public RenderTraceTest, public ::testing::WithParamInterface<TracedCase> {};

// The trace cuts the engine's blocks where it looks at the engine; the
// engine's output must not change with them, nor anything after it.
TEST_P(TraceKeepsAudio, OutputIsBitIdenticalWithAndWithoutTrace) {
    const TracedCase& c = GetParam();
    writeAudio(path("in.wav"), {c.rate, 2, WAV_FLOAT, brightProgram(c.rate, SECONDS)});
    RenderOptions options;
    if (c.target) options.targetLufs = -14.0;
    const AudioData plain = render(path("in.wav"), options, nullptr, "plain.wav");
    RenderTrace trace;
    const AudioData traced = render(path("in.wav"), options, &trace, "traced.wav");
    ASSERT_EQ(plain.samples.size(), traced.samples.size());
    EXPECT_TRUE(std::equal(plain.samples.begin(), plain.samples.end(), traced.samples.begin()));

    // Every series in whole steps of 100 ms of the output.
    for (const std::vector<float>* series :
         {&trace.input.momentaryLufs, &trace.input.shortTermLufs, &trace.output.momentaryLufs,
          &trace.output.truePeakDbtp, &trace.ceilingReductionDb, &trace.engine.agcGainDb,
          &trace.engine.compressorReductionDb[2], &trace.engine.limiterReductionDb[4],
          &trace.engine.finalLimiterReductionDb})
        EXPECT_EQ(series->size(), WHOLE_STEPS);
    EXPECT_NEAR(trace.output.stepSeconds, 0.1, 1e-9);
    EXPECT_NEAR(trace.engine.stepSeconds, 0.1, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Renders, TraceKeepsAudio,
                         ::testing::Values(TracedCase{"at_engine_rate", 44100, false},
                                           TracedCase{"resampled", 48000, false},
                                           TracedCase{"with_target", 44100, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// Hot bright material: the ceiling acts, its steps are the ones marked,
// and the true peak the output's meter read in each step stays under the
// ceiling. Quiet material: nothing marked.
TEST_F(RenderTraceTest, CeilingSeriesShowsWhereItActed) {
    RenderOptions options;
    options.targetLufs = -5.0;  // drives the bursts into the ceiling
    writeAudio(path("hot.wav"), {44100, 2, WAV_FLOAT, brightProgram(44100, SECONDS)});
    RenderTrace hot;
    render(path("hot.wav"), options, &hot, "hot-out.wav");
    const auto acted = std::count_if(hot.ceilingReductionDb.begin(), hot.ceilingReductionDb.end(),
                                     [](float db) { return db > 0.01f; });
    EXPECT_GT(acted, 0);
    for (float peak : hot.output.truePeakDbtp) EXPECT_LE(peak, -1.0 + 0.01);
    EXPECT_NEAR(*std::max_element(hot.output.truePeakDbtp.begin(), hot.output.truePeakDbtp.end()),
                report_.output->truePeakDbtp, 0.01);

    std::vector<float> quiet = programSignal(static_cast<int64_t>(SECONDS * 44100), 2);
    for (float& s : quiet) s *= 0.1f;
    writeAudio(path("quiet.wav"), {44100, 2, WAV_FLOAT, quiet});
    RenderTrace calm;
    render(path("quiet.wav"), RenderOptions{}, &calm, "quiet-out.wav");
    ASSERT_EQ(calm.ceilingReductionDb.size(), WHOLE_STEPS);
    for (float db : calm.ceilingReductionDb) EXPECT_EQ(db, 0.0f);
}

// A lossy output is read as decoded, and its ceiling series is the one of
// the encoding that was kept.
TEST_F(RenderTraceTest, LossyOutputSeriesAreOfTheDecodedFile) {
    writeAudio(path("in.wav"), {44100, 2, WAV_FLOAT, brightProgram(44100, SECONDS)});
    RenderTrace trace;
    RenderOptions options;
    options.targetLufs = -10.0;
    RenderJob job{path("in.wav"), path("out.opus"), {}, options, &trace};
    job.engine.preset = findPreset(DEFAULT_PRESET_NAME);
    const RenderReport report = renderFile(job);
    // Opus is written at 48 kHz: its own steps, as many as the input's.
    EXPECT_NEAR(trace.output.stepSeconds, 0.1, 1e-9);
    EXPECT_EQ(trace.output.momentaryLufs.size(), WHOLE_STEPS);
    EXPECT_EQ(trace.ceilingReductionDb.size(), WHOLE_STEPS);
    EXPECT_NEAR(
        *std::max_element(trace.output.truePeakDbtp.begin(), trace.output.truePeakDbtp.end()),
        report.output->truePeakDbtp, 0.01);
}

}  // namespace
}  // namespace vambrix::tools::test
