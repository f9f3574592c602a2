// How a file is rendered: the choices `vambrix process` offers beside the
// settings.
#pragma once

#include "tools/output_format.h"

namespace vambrix::tools {

inline constexpr double DEFAULT_PREROLL_SECONDS = 3.0;

struct RenderOptions {
    bool resample = true;      // to 44100 Hz and back; false: at the file's rate
    bool keepLatency = false;  // true: the raw stream, with the engine's delay
    double prerollSeconds = DEFAULT_PREROLL_SECONDS;
    OutputRequest format;
    bool dither = true;            // TPDF dither on 16-bit output
    bool measureLoudness = true;   // of the input and the output
};

}  // namespace vambrix::tools
