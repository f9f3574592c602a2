// Audio as a stream of bytes on a file descriptor (a pipe, most often):
// a WAV stream, whose header may give the data's length as 0, 0xFFFFFFFF
// (both: "until the end") or the real length, or raw little-endian PCM.
// Frames are handed out as they come, never more than asked for, and
// written out whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_io/sample_quantizer.h"

namespace vambrix::tools {

enum class PcmSamples { Int16, Int24, Float32 };

struct PcmFormat {
    int rate = 0;
    int channels = 0;
    PcmSamples samples = PcmSamples::Int16;
};

// "16", "24" and "32f", as --bits names them.
std::optional<PcmSamples> pcmSamplesNamed(std::string_view bits);
size_t bytesPerFrame(const PcmFormat& format);

class PcmInput {
public:
    // Reads the WAV header from `fd`; throws ToolError, naming `shownName`,
    // on one it cannot take.
    static PcmInput wav(int fd, const std::string& shownName);
    PcmInput(int fd, const std::string& shownName, const PcmFormat& rawFormat);

    const PcmFormat& format() const { return format_; }
    const std::string& shownName() const { return shownName_; }

    // Waits for input, then converts the whole frames that have come, at
    // most `maxFrames`, into `interleaved`. Returns the frames given: 0 at
    // the end of the stream or once a stop signal has come. A partial
    // frame waits for the rest of its bytes.
    size_t read(float* interleaved, size_t maxFrames);

    // After the end: the bytes of a frame the stream stopped inside of,
    // which no frame was made of (0 when it ended between frames).
    size_t bytesOfLastPartialFrame() const { return heldBytes_; }

private:
    PcmInput(int fd, std::string shownName, const PcmFormat& format,
             std::optional<uint64_t> dataBytes);
    // The header's bytes: all of them or an error.
    void readHeaderBytes(void* into, size_t count);
    void checkRate(int64_t rate) const;
    void checkFormat() const;

    int fd_;
    std::string shownName_;
    PcmFormat format_;
    std::optional<uint64_t> bytesLeft_;  // none: until the end of the stream
    std::vector<unsigned char> bytes_;
    size_t heldBytes_ = 0;  // of a partial frame, at the start of bytes_
};

class PcmOutput {
public:
    // A WAV header goes out with the first write when `wavHeader` is set;
    // 16-bit samples get TPDF dither unless turned off.
    PcmOutput(int fd, const PcmFormat& format, bool wavHeader, bool dither);

    // Writes every frame, waiting as long as the reader takes. Returns false
    // once a stop signal has come; throws OutputClosed when the reader has
    // gone.
    bool write(const float* interleaved, size_t frames);

private:
    bool writeBytes(const unsigned char* data, size_t count);

    int fd_;
    PcmFormat format_;
    bool headerDue_;
    SampleQuantizer quantizer_;
    std::vector<unsigned char> bytes_;
    std::vector<int16_t> int16_;
    std::vector<int32_t> int32_;
};

// The reader of the output has closed it (EPIPE).
struct OutputClosed {};

}  // namespace vambrix::tools
