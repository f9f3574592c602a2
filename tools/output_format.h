// The kind of file the renderer writes: the input's container and sample
// format unless the command line or the output's name asks for another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/audio_format.h"

namespace vambrix::tools {

struct OutputRequest {
    std::optional<std::string> container;  // "wav", "flac", "aiff" or "ogg"
    std::optional<std::string> bits;       // "16", "24" or "32f"
};

// The names the command line accepts.
inline constexpr std::string_view CONTAINER_NAMES[] = {"wav", "flac", "aiff", "ogg"};
inline constexpr std::string_view BITS_NAMES[] = {"16", "24", "32f"};

// The libsndfile container of a file name's extension, if it names one of
// the containers above.
std::optional<int> containerOfName(const std::string& path);

// The libsndfile format to write `input` as (the output has its length and
// channels). An output name whose extension names a container stands for
// --format when none is given. WAV, WAVEX and RF64 input written to a .wav
// keeps its own header and sample format, unless the output would pass the
// 4 GB a WAV header can count: then it is RF64. Throws ToolError (naming
// outputPath) for a container that cannot hold the sample format or the
// length.
int chooseOutputFormat(const AudioFormat& input, const OutputRequest& request,
                       const std::string& outputPath);

// True when chooseOutputFormat made a .wav output RF64 for a length that
// may pass 4 GB (and not because the input is RF64): it is then closed as
// a plain WAV file if it stays within 4 GB.
bool rf64ForLength(const AudioFormat& input, int outputFormat);

// Throws ToolError (naming outputPath) when the output's name ends in a
// container other than --format asks for, or in an ending that names no
// container (and is not the input's own) while --format is not given.
void checkOutputName(const std::string& inputPath, const OutputRequest& request,
                     const std::string& outputPath);

// The name an input gets in an output folder: its own, with the extension
// of the requested container when that is another.
std::string outputFileName(const std::string& inputPath, const OutputRequest& request);

}  // namespace vambrix::tools
