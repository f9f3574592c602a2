// What the renderer knows of an audio file: its rate, channels, kind and
// the length its header states.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vambrix::tools {

// The file name that stands for standard input or output.
inline constexpr std::string_view STANDARD_STREAM = "-";

inline constexpr int MONO = 1;
inline constexpr int STEREO = 2;

struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
    int fileFormat = 0;  // container and sample format, as libsndfile codes them
    // As the header states it, if it does; a hint only, since a header can
    // promise more or fewer frames than the file holds.
    std::optional<int64_t> frames;
};

}  // namespace vambrix::tools
