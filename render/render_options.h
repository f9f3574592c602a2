// How a file is rendered: the choices `vambrix process` offers beside the
// settings.
#pragma once

#include <optional>

#include "audio_io/output_kind.h"

namespace vambrix::tools {

inline constexpr double DEFAULT_PREROLL_SECONDS = 3.0;
inline constexpr double DEFAULT_CEILING_DBTP = -1.0;

struct RenderOptions {
    bool resample = true;      // to 44100 Hz and back; false: at the file's rate
    bool keepLatency = false;  // true: the raw stream, with the engine's delay
    bool mono = false;         // true: a mono file, the mean of the processed channels
    double prerollSeconds = DEFAULT_PREROLL_SECONDS;
    OutputRequest format;
    bool dither = true;            // TPDF dither on 16-bit output
    bool measureLoudness = true;   // of the input and the output
    // The true-peak ceiling on what is written, in dBTP; none: no ceiling.
    std::optional<double> ceilingDbtp = DEFAULT_CEILING_DBTP;
    // The integrated loudness the output is brought to, in LUFS; none: the
    // loudness the engine gives.
    std::optional<double> targetLufs;
};

}  // namespace vambrix::tools
