// Renders one audio file through the engine into another file of the same
// kind, and measures the loudness of both.
#pragma once

#include <optional>
#include <string>

#include "tools/engine_host.h"
#include "tools/loudness.h"
#include "tools/output_format.h"
#include "tools/true_peak_ceiling.h"

namespace vambrix::tools {

inline constexpr double DEFAULT_PREROLL_SECONDS = 3.0;

struct RenderOptions {
    bool resample = true;      // to 44100 Hz and back; false: at the file's rate
    bool keepLatency = false;  // true: the raw stream, with the engine's delay
    double prerollSeconds = DEFAULT_PREROLL_SECONDS;
    OutputRequest format;
    bool dither = true;  // TPDF dither on 16-bit output
    bool showProgress = false;
    bool showNotes = true;  // e.g. how many samples were clipped
    bool measureLoudness = true;  // of the input and the output
    // The true-peak ceiling on what is written; none: no ceiling.
    std::optional<double> ceilingDbtp = DEFAULT_CEILING_DBTP;
};

struct RenderJob {
    std::string input;
    std::string output;
    EngineSettings engine;
    RenderOptions options;
    // Printed on standard error once the input and the output are open.
    std::string startNote;
};

// Without measureLoudness the figures are absent.
struct RenderReport {
    std::optional<LoudnessFigures> input;
    std::optional<LoudnessFigures> output;
};

// Throws ToolError naming the file at fault; a failed render leaves no
// file under the output's name.
RenderReport renderFile(const RenderJob& job);

}  // namespace vambrix::tools
