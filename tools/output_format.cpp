#include "tools/output_format.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>

#include <sndfile.h>

#include "tools/tool_error.h"

namespace vambrix::tools {
namespace {

struct ContainerName {
    std::string_view extension;
    int container;
};

// The first extension of a container is the one new file names get.
constexpr ContainerName CONTAINERS[] = {
    {"wav", SF_FORMAT_WAV},  {"flac", SF_FORMAT_FLAC}, {"aiff", SF_FORMAT_AIFF},
    {"aif", SF_FORMAT_AIFF}, {"ogg", SF_FORMAT_OGG},   {"oga", SF_FORMAT_OGG},
};

struct BitsName {
    std::string_view name;
    int subtype;
};

constexpr BitsName BITS[] = {
    {"16", SF_FORMAT_PCM_16}, {"24", SF_FORMAT_PCM_24}, {"32f", SF_FORMAT_FLOAT}};

// The RIFF and FORM headers of WAV and AIFF count bytes in 32 bits; the
// chunks before the samples take far less than the allowance.
constexpr uint64_t LARGEST_32_BIT_FILE = 0xFFFFFFFFu;
constexpr uint64_t HEADER_ALLOWANCE_BYTES = 65536;

struct SampleSize {
    int subtype;
    uint64_t bytes;
};

constexpr SampleSize SAMPLE_SIZES[] = {
    {SF_FORMAT_PCM_S8, 1}, {SF_FORMAT_PCM_U8, 1}, {SF_FORMAT_ULAW, 1},  {SF_FORMAT_ALAW, 1},
    {SF_FORMAT_PCM_16, 2}, {SF_FORMAT_PCM_24, 3}, {SF_FORMAT_PCM_32, 4}, {SF_FORMAT_FLOAT, 4},
    {SF_FORMAT_DOUBLE, 8},
};
// Compressed WAV and AIFF samples (ADPCM and the like) take less.
constexpr uint64_t OTHER_SAMPLE_BYTES = 4;

int containerOf(int format) { return format & SF_FORMAT_TYPEMASK; }

// WAV, its extensible header and its 64-bit form are all `.wav` files.
int familyOf(int container) {
    if (container == SF_FORMAT_WAVEX || container == SF_FORMAT_RF64) return SF_FORMAT_WAV;
    return container;
}
int subtypeOf(int format) { return format & SF_FORMAT_SUBMASK; }

std::optional<int> containerNamed(std::string_view name) {
    for (const ContainerName& c : CONTAINERS)
        if (c.extension == name) return c.container;
    return std::nullopt;
}

int subtypeNamed(std::string_view name) {
    for (const BitsName& b : BITS)
        if (b.name == name) return b.subtype;
    return SF_FORMAT_PCM_16;
}

// The closest of 16, 24 and 32f to the input's samples, for a container
// change without --bits.
int subtypeFor(int inputSubtype, int container) {
    switch (inputSubtype) {
        case SF_FORMAT_PCM_24: return SF_FORMAT_PCM_24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
            return container == SF_FORMAT_FLAC ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
        default: return SF_FORMAT_PCM_16;
    }
}

uint64_t bytesPerSample(int subtype) {
    for (const SampleSize& size : SAMPLE_SIZES)
        if (size.subtype == subtype) return size.bytes;
    return OTHER_SAMPLE_BYTES;
}

// A length the header does not give may not fit.
bool fitsIn32BitHeader(const AudioFormat& input, int subtype) {
    if (!input.frames) return false;
    const uint64_t largestFrames = LARGEST_32_BIT_FILE / bytesPerSample(subtype) /
                                   static_cast<uint64_t>(input.channels);
    if (static_cast<uint64_t>(*input.frames) > largestFrames) return false;
    const auto samples =
        static_cast<uint64_t>(*input.frames) * static_cast<uint64_t>(input.channels);
    return samples * bytesPerSample(subtype) + HEADER_ALLOWANCE_BYTES <= LARGEST_32_BIT_FILE;
}

// WAV and AIFF count their bytes in 32 bits: a larger .wav becomes RF64
// (which may close as a plain WAV when it ends up small enough), a
// larger AIFF is refused before anything is written. An AIFF of a length
// the input does not state is written in hope.
int containerForSize(int container, int subtype, const AudioFormat& input,
                     const std::string& outputPath) {
    if (fitsIn32BitHeader(input, subtype)) return container;
    if (familyOf(container) == SF_FORMAT_WAV) return SF_FORMAT_RF64;
    if (container == SF_FORMAT_AIFF && input.frames)
        throw ToolError(outputPath, "too long for an AIFF file (4 GB at most); use --format wav",
                        EXIT_REFUSED);
    return container;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::optional<int> containerOfName(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (extension.empty()) return std::nullopt;
    return containerNamed(lowerCase(extension.substr(1)));
}

int chooseOutputFormat(const AudioFormat& input, const OutputRequest& request,
                       const std::string& outputPath) {
    const int inputContainer = containerOf(input.fileFormat);
    int container = inputContainer;
    if (request.container) container = containerNamed(*request.container).value_or(container);
    else container = containerOfName(outputPath).value_or(container);
    if (familyOf(container) == familyOf(inputContainer)) container = inputContainer;

    if (container == SF_FORMAT_OGG) {
        if (request.bits)
            throw ToolError(outputPath, "ogg holds compressed audio; --bits does not apply to it",
                            EXIT_REFUSED);
        const int subtype =
            inputContainer == SF_FORMAT_OGG ? subtypeOf(input.fileFormat) : SF_FORMAT_VORBIS;
        return container | subtype;
    }
    int subtype = subtypeOf(input.fileFormat);
    if (request.bits) subtype = subtypeNamed(*request.bits);
    else if (container != inputContainer) subtype = subtypeFor(subtype, container);
    if (container == SF_FORMAT_FLAC && subtype == SF_FORMAT_FLOAT)
        throw ToolError(outputPath, "flac cannot hold 32-bit float samples; use --bits 16 or 24",
                        EXIT_REFUSED);
    return containerForSize(container, subtype, input, outputPath) | subtype;
}

bool rf64ForLength(const AudioFormat& input, int outputFormat) {
    return containerOf(outputFormat) == SF_FORMAT_RF64 &&
           containerOf(input.fileFormat) != SF_FORMAT_RF64;
}

void checkOutputName(const std::string& inputPath, const OutputRequest& request,
                     const std::string& outputPath) {
    const std::string extension = lowerCase(std::filesystem::path(outputPath).extension().string());
    if (extension.empty()) return;
    const std::optional<int> named = containerNamed(extension.substr(1));
    if (named && request.container &&
        familyOf(*named) != familyOf(*containerNamed(*request.container)))
        throw ToolError(outputPath,
                        "the name ends in '" + extension + "' but --format asks for " +
                            *request.container,
                        EXIT_REFUSED);
    const std::string inputExtension =
        lowerCase(std::filesystem::path(inputPath).extension().string());
    if (!named && !request.container && extension != inputExtension)
        throw ToolError(outputPath,
                        "cannot tell the format from '" + extension + "'; use --format",
                        EXIT_REFUSED);
}

std::string outputFileName(const std::string& inputPath, const OutputRequest& request) {
    std::filesystem::path name = std::filesystem::path(inputPath).filename();
    if (!request.container) return name.string();
    const std::optional<int> requested = containerNamed(*request.container);
    if (!requested || containerOfName(inputPath) == requested) return name.string();
    return name.replace_extension(*request.container).string();
}

}  // namespace vambrix::tools
