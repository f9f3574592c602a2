// The kind of file the renderer writes: the input's container and sample
// format unless the command line or the output's name asks for another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "audio_io/file_info.h"

namespace vambrix::tools {

struct OutputRequest {
    std::optional<std::string> container;  // one of FORMAT_NAMES
    std::optional<std::string> bits;       // one of BITS_NAMES
    // For lossy outputs: a quality from 0 to HIGHEST_QUALITY (variable bit
    // rate), or a constant bit rate in kbit/s.
    std::optional<double> quality;
    std::optional<int> bitrateKbps;
};

// The names the command line accepts.
inline constexpr std::string_view FORMAT_NAMES[] = {"wav", "flac", "aiff", "ogg", "mp3", "opus"};
inline constexpr std::string_view BITS_NAMES[] = {"16", "24", "32f"};

// The libsndfile format (container and, for a lossy one, its codec) that
// a file name's extension names, if it names one of the formats above.
std::optional<int> formatOfName(const std::string& path);

// The libsndfile format to write `input` as (the output has its channels
// and, at the rate outputRate() gives, its length). An output name whose
// extension names a format stands for --format when none is given. WAV,
// WAVEX and RF64 input written to a .wav keeps its own header and sample
// format, unless the output may pass the 4 GB a WAV header can count:
// then it is RF64. Without --bits, samples of fewer than 16 bits become 16
// bits. Throws ToolError (naming outputPath) for a container that cannot
// hold the sample format or the length, or a request that does not apply.
int chooseOutputFormat(const AudioFormat& input, const OutputRequest& request,
                       const std::string& outputPath);

// The rate a file of `fileFormat` is written at: the input's, or for an
// encoder that takes only some rates the nearest above it that it takes
// (else its highest).
int outputRate(int inputRate, int fileFormat);

// True for a format that encodes with loss (Vorbis, Opus, MP3).
bool isLossy(int fileFormat);

// True when chooseOutputFormat made a .wav output RF64 for a length that
// may pass 4 GB (and not because the input is RF64): it is then closed as
// a plain WAV file if it stays within 4 GB.
bool rf64ForLength(const AudioFormat& input, int outputFormat);

// Throws ToolError (naming outputPath) when the output's name ends in a
// format other than --format asks for, or in an ending that names no
// format (and is not the input's own) while --format is not given.
void checkOutputName(const std::string& inputPath, const OutputRequest& request,
                     const std::string& outputPath);

// The name an input gets in an output folder: its own, with the extension
// of the requested format when that is another.
std::string outputFileName(const std::string& inputPath, const OutputRequest& request);

}  // namespace vambrix::tools
