// The ceilings that keep a live stream at or under -1 dBTP once a lossy
// encoder downstream has encoded it and a listener has decoded it. An
// encoder's band limit and quantisation noise lift the true peak over what
// the ceiling let through, more at lower bit rates; the stream cannot
// decode what a later program encodes, so each ceiling is set from the
// overshoot measured on real music (bench/codec_headroom.sh, figures in
// bench/README.md): the highest seen over the material, and a margin.
// Measured, not guaranteed for every recording.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vambrix::tools {

struct CodecHeadroom {
    std::string_view name;   // as --for takes it
    std::string_view codec;  // what it stands for, for the help
    double ceilingDbtp;
};

inline constexpr std::array CODEC_HEADROOMS{
    CodecHeadroom{"mp3-64", "MP3 at 64 kbit/s", -3.8},
    CodecHeadroom{"mp3-128", "MP3 at 128 kbit/s", -3.2},
    CodecHeadroom{"mp3-192", "MP3 at 192 kbit/s", -2.7},
    CodecHeadroom{"opus-64", "Opus at 64 kbit/s", -4.5},
    CodecHeadroom{"opus-96", "Opus at 96 kbit/s", -3.7},
    CodecHeadroom{"opus-128", "Opus at 128 kbit/s", -3.2},
};

inline std::optional<double> codecCeilingDbtp(std::string_view name) {
    for (const CodecHeadroom& headroom : CODEC_HEADROOMS)
        if (headroom.name == name) return headroom.ceilingDbtp;
    return std::nullopt;
}

}  // namespace vambrix::tools
