// What the renderer knows of an audio file: its rate, channels, kind and
// the length its header states.
#pragma once

#include <cstdint>

namespace vambrix::tools {

inline constexpr int MONO = 1;
inline constexpr int STEREO = 2;

struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
    int fileFormat = 0;  // container and sample format, as libsndfile codes them
    int64_t frames = 0;  // as the header states it
};

}  // namespace vambrix::tools
