// Renders one audio file through the engine into another file of the same
// kind, and measures the loudness of both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/engine_host.h"
#include "metering/loudness.h"
#include "render/render_options.h"
#include "render/render_trace.h"

namespace vambrix::tools {

struct RenderJob {
    std::string input;
    std::string output;
    EngineSettings engine;
    RenderOptions options;
    // Filled with the render's series over time when given (the loudness
    // is then measured whatever the options say).
    RenderTrace* trace = nullptr;
};

// What a render tells while it runs, for a progress display.
class RenderObserver {
public:
    virtual ~RenderObserver() = default;
    // The input and the output are open; the render runs over
    // `totalFrames` at `sampleRate`, the pre-roll included (0: the input's
    // length is not known beforehand).
    virtual void started(int64_t totalFrames, int sampleRate) = 0;
    virtual void advanced(int64_t framesDone) = 0;
    virtual void finished() = 0;
};

struct TargetOutcome {
    double targetLufs;
    double gainDb;
    // Passes over the engine's output after the first to find the gain
    // that the ceiling leaves on target.
    int correctionPasses;
    // The loudness those passes measured with the gain kept (none when the
    // gain needed no measuring); of a lossy file, the decoded loudness.
    std::optional<double> reachedLufs;
    // More gain made the output no louder: the target is beyond what the
    // ceiling lets through, and the gain is the least that gets closest.
    bool outOfReach = false;
};

struct RenderReport {
    // Warnings and remarks about the render, a line each, to be shown
    // after "vambrix: " (a warning starts with "warning: ").
    std::vector<std::string> notes;
    // Without measureLoudness the figures are absent.
    std::optional<LoudnessFigures> input;
    std::optional<LoudnessFigures> output;
    // With a loudness target: the gain that reached it.
    std::optional<TargetOutcome> target;
    // What the engine could not compute from the start of the render on
    // (the pre-roll not counted).
    EngineResets engineResets;
    // A lossy file: how many times it was encoded, each time decoded and
    // measured (0: not lossy).
    int encodings = 0;
};

// Prints nothing. Throws ToolError naming the file at fault; a failed
// render leaves no file under the output's name. An output that would be
// nothing but silence because the engine could not compute it under its
// settings fails with EXIT_REFUSED.
RenderReport renderFile(const RenderJob& job, RenderObserver* observer = nullptr);

}  // namespace vambrix::tools
