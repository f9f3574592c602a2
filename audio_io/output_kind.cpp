#include "audio_io/output_kind.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <span>

#include <sndfile.h>

#include "base/tool_error.h"

namespace vambrix::tools {
namespace {

struct FormatName {
    std::string_view extension;
    int format;  // the container, and for a named codec the codec
};

// The first extension of a format is the one new file names get. "ogg"
// is Vorbis, or the input's own codec in Ogg.
constexpr FormatName FORMATS[] = {
    {"wav", SF_FORMAT_WAV},
    {"flac", SF_FORMAT_FLAC},
    {"aiff", SF_FORMAT_AIFF},
    {"aif", SF_FORMAT_AIFF},
    {"ogg", SF_FORMAT_OGG},
    {"oga", SF_FORMAT_OGG},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
};

// Audio files of kinds libsndfile cannot write: a name ending so is
// refused, whatever --format says, rather than given audio of another kind.
constexpr std::string_view UNWRITABLE_EXTENSIONS[] = {"m4a", "m4b", "aac", "mp4", "wma", "ac3",
                                                      "alac", "ape", "wv", "amr"};

// "it writes .wav, .flac, ...", for a name it cannot write.
std::string writableNames() {
    std::string text = "it writes ";
    for (const FormatName& name : FORMATS) {
        if (&name != std::begin(FORMATS)) text += &name == std::end(FORMATS) - 1 ? " and " : ", ";
        text += ".";
        text += name.extension;
    }
    return text;
}

// The rates the encoders take, from the lowest.
constexpr int MP3_RATES[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr int OPUS_RATES[] = {8000, 12000, 16000, 24000, 48000};

// Samples of fewer than 16 bits: 8-bit, companded and ADPCM.
constexpr int NARROW_SUBTYPES[] = {
    SF_FORMAT_PCM_S8,  SF_FORMAT_PCM_U8,    SF_FORMAT_ULAW,    SF_FORMAT_ALAW,
    SF_FORMAT_IMA_ADPCM, SF_FORMAT_MS_ADPCM, SF_FORMAT_GSM610, SF_FORMAT_VOX_ADPCM,
    SF_FORMAT_G721_32, SF_FORMAT_G723_24,   SF_FORMAT_G723_40, SF_FORMAT_DWVW_12,
};

constexpr int LOSSY_SUBTYPES[] = {SF_FORMAT_VORBIS, SF_FORMAT_OPUS, SF_FORMAT_MPEG_LAYER_I,
                                  SF_FORMAT_MPEG_LAYER_II, SF_FORMAT_MPEG_LAYER_III};

template <size_t N>
bool holds(const int (&list)[N], int value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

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

std::optional<int> formatNamed(std::string_view name) {
    for (const FormatName& f : FORMATS)
        if (f.extension == name) return f.format;
    return std::nullopt;
}

// .aif and .aiff, .wav for WAV, WAVEX and RF64: the same kind of file.
bool sameKind(int format, int other) {
    return familyOf(containerOf(format)) == familyOf(containerOf(other)) &&
           subtypeOf(format) == subtypeOf(other);
}

std::string nameOf(int format) {
    for (const FormatName& f : FORMATS)
        if (sameKind(f.format, format)) return std::string(f.extension);
    return "?";
}

// The codec of a lossy output: the one named, else the input's own when
// it is in the same container, else the container's usual one.
int lossyCodec(int container, int namedCodec, const AudioFormat& input) {
    if (namedCodec != 0) return namedCodec;
    if (containerOf(input.fileFormat) == container) return subtypeOf(input.fileFormat);
    return container == SF_FORMAT_OGG ? SF_FORMAT_VORBIS : SF_FORMAT_MPEG_LAYER_III;
}

void checkEncoderRequest(const OutputRequest& request, int format,
                         const std::string& outputPath) {
    const std::string name = nameOf(format);
    if (request.bits)
        throw ToolError(outputPath, name + " holds compressed audio; --bits does not apply to it",
                        EXIT_REFUSED);
    if (request.bitrateKbps && subtypeOf(format) == SF_FORMAT_VORBIS)
        throw ToolError(outputPath, "--bitrate applies to mp3 and opus; use --quality for ogg",
                        EXIT_REFUSED);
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

std::optional<int> formatOfName(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (extension.empty()) return std::nullopt;
    return formatNamed(lowerCase(extension.substr(1)));
}

int chooseOutputFormat(const AudioFormat& input, const OutputRequest& request,
                       const std::string& outputPath) {
    const int inputContainer = containerOf(input.fileFormat);
    const std::optional<int> named =
        request.container ? formatNamed(*request.container) : formatOfName(outputPath);
    int container = named ? containerOf(*named) : inputContainer;
    if (familyOf(container) == familyOf(inputContainer)) container = inputContainer;

    if (container == SF_FORMAT_OGG || container == SF_FORMAT_MPEG) {
        const int format = container | lossyCodec(container, named ? subtypeOf(*named) : 0, input);
        checkEncoderRequest(request, format, outputPath);
        return format;
    }
    if (request.quality || request.bitrateKbps)
        throw ToolError(outputPath, "--quality and --bitrate apply to ogg, mp3 and opus outputs",
                        EXIT_REFUSED);
    int subtype = subtypeOf(input.fileFormat);
    if (request.bits) subtype = subtypeNamed(*request.bits);
    else if (container != inputContainer) subtype = subtypeFor(subtype, container);
    else if (holds(NARROW_SUBTYPES, subtype)) subtype = SF_FORMAT_PCM_16;
    if (container == SF_FORMAT_FLAC && subtype == SF_FORMAT_FLOAT)
        throw ToolError(outputPath, "flac cannot hold 32-bit float samples; use --bits 16 or 24",
                        EXIT_REFUSED);
    return containerForSize(container, subtype, input, outputPath) | subtype;
}

int outputRate(int inputRate, int fileFormat) {
    const auto nearestAbove = [inputRate](std::span<const int> rates) {
        for (int rate : rates)
            if (rate >= inputRate) return rate;
        return rates.back();
    };
    if (containerOf(fileFormat) == SF_FORMAT_MPEG) return nearestAbove(MP3_RATES);
    if (subtypeOf(fileFormat) == SF_FORMAT_OPUS) return nearestAbove(OPUS_RATES);
    return inputRate;
}

bool isLossy(int fileFormat) { return holds(LOSSY_SUBTYPES, subtypeOf(fileFormat)); }

bool rf64ForLength(const AudioFormat& input, int outputFormat) {
    return containerOf(outputFormat) == SF_FORMAT_RF64 &&
           containerOf(input.fileFormat) != SF_FORMAT_RF64;
}

void checkOutputName(const std::string& inputPath, const OutputRequest& request,
                     const std::string& outputPath) {
    const std::string extension = lowerCase(std::filesystem::path(outputPath).extension().string());
    if (extension.empty()) return;
    if (std::find(std::begin(UNWRITABLE_EXTENSIONS), std::end(UNWRITABLE_EXTENSIONS),
                  extension.substr(1)) != std::end(UNWRITABLE_EXTENSIONS))
        throw ToolError(outputPath,
                        "vambrix cannot write '" + extension + "' files; " + writableNames() +
                            " (another program can convert one of those)",
                        EXIT_REFUSED);
    const std::optional<int> named = formatNamed(extension.substr(1));
    if (named && request.container && !sameKind(*named, *formatNamed(*request.container)))
        throw ToolError(outputPath,
                        "the name ends in '" + extension + "' but --format asks for " +
                            *request.container,
                        EXIT_REFUSED);
    const std::string inputExtension =
        lowerCase(std::filesystem::path(inputPath).extension().string());
    if (!named && !request.container && extension != inputExtension)
        throw ToolError(outputPath,
                        "cannot tell the format from '" + extension + "'; " + writableNames() +
                            ", or use --format",
                        EXIT_REFUSED);
}

std::string outputFileName(const std::string& inputPath, const OutputRequest& request) {
    std::filesystem::path name = std::filesystem::path(inputPath).filename();
    if (!request.container) return name.string();
    const std::optional<int> requested = formatNamed(*request.container);
    const std::optional<int> own = formatOfName(inputPath);
    if (!requested || (own && sameKind(*own, *requested))) return name.string();
    return name.replace_extension(*request.container).string();
}

}  // namespace vambrix::tools
