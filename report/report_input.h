// Everything a report of one render shows: the files, the settings, what
// the render returned and the series it recorded.
#pragma once

#include <optional>
#include <string>

#include "render/render_file.h"
#include "render/render_trace.h"

namespace vambrix::report {

struct ReportSettings {
    std::string source;  // "the built-in preset 'speech'", a settings file, ...
    std::string text;    // the settings as applied: the preset's or the file's text
    std::string preset;  // the preset's name; empty for none
    std::optional<double> ceilingDbtp;
    std::optional<double> targetLufs;
};

struct ReportInput {
    std::string input;
    std::string output;
    ReportSettings settings;
    const tools::RenderReport& render;
    const tools::RenderTrace& trace;
};

// The preset whose report also measures the pauses.
inline constexpr const char* SPEECH_PRESET = "speech";

}  // namespace vambrix::report
