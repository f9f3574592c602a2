/*
 * Turns a byte stream on a file descriptor into interleaved float samples and back. PcmInput
 * either walks the WAV chunks up to the data or takes a raw format as given, and both ways check
 * rate and channels before the object is handed out. Its read() keeps the bytes of an unfinished
 * frame at the front of its buffer for the next call. PcmOutput sends floats through the
 * quantizer, or as they are for Float32, and puts a due WAV header before the first samples. Both
 * wait on the descriptor before each system call, which is where a stop is noticed.
 */
#include "audio_io/pcm_stream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "base/stop_signal.h"
#include "base/tool_error.h"

namespace vambrix::tools {
namespace {

// Float samples in both directions and 16-bit samples on output go through memcpy, which gives
// little-endian bytes only on a little-endian machine.
static_assert(std::endian::native == std::endian::little,
              "samples are read and written in the machine's own byte order");

constexpr uint16_t WAVE_PCM = 1;
constexpr uint16_t WAVE_FLOAT = 3;
constexpr uint16_t WAVE_EXTENSIBLE = 0xFFFE;
constexpr uint32_t STREAMING_LENGTH = 0xFFFFFFFF;  // "until the end", as is 0
constexpr size_t RIFF_HEAD_BYTES = 12, CHUNK_HEAD_BYTES = 8;
constexpr size_t FORMAT_BYTES = 16, EXTENSIBLE_FORMAT_BYTES = 40, MAX_FORMAT_BYTES = 64;
constexpr size_t EXTENSIBLE_TAG_OFFSET = 24;  // the sub-format's first two bytes
constexpr int HIGHEST_RATE = 768000;
constexpr size_t SKIP_PIECE_BYTES = 4096;
// A pipe takes this much at once whenever poll says it can be written.
constexpr size_t WRITE_PIECE_BYTES = 4096;
constexpr float INT16_SCALE = 1.0f / 32768.0f;
constexpr float INT24_SCALE = 1.0f / 8388608.0f;
constexpr int INT24_SHIFT = 8;  // the quantizer's 24 bits sit at the top of 32

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) {
    // Each byte is widened to unsigned before its shift: as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void putLe16(std::vector<unsigned char>& out, uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void putLe32(std::vector<unsigned char>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(v >> shift));
}
void putText(std::vector<unsigned char>& out, const char* four) { out.insert(out.end(), four, four + 4); }

size_t bytesPerSample(PcmSamples samples) {
    switch (samples) {
        case PcmSamples::Int16: return 2;
        case PcmSamples::Int24: return 3;
        case PcmSamples::Float32: return 4;
    }
    return 0;
}

uint16_t waveTag(PcmSamples samples) {
    return samples == PcmSamples::Float32 ? WAVE_FLOAT : WAVE_PCM;
}

// Tag and width must fit together: 32 bits under WAVE_FLOAT are taken, 32 bits under WAVE_PCM are
// integers and give nullopt, which wav() turns into a refusal.
std::optional<PcmSamples> samplesOfWave(uint16_t tag, uint16_t bits) {
    if (tag == WAVE_PCM && bits == 16) return PcmSamples::Int16;
    if (tag == WAVE_PCM && bits == 24) return PcmSamples::Int24;
    if (tag == WAVE_FLOAT && bits == 32) return PcmSamples::Float32;
    return std::nullopt;
}

std::string describeWave(uint16_t tag, uint16_t bits) {
    if (tag == WAVE_PCM) return std::to_string(bits) + "-bit integer samples";
    if (tag == WAVE_FLOAT) return std::to_string(bits) + "-bit float samples";
    return "samples in encoding " + std::to_string(tag);
}

// The header of a WAV stream as vambrix stream writes it: the streaming
// length in both size fields, the 16-byte format chunk.
std::vector<unsigned char> wavHeader(const PcmFormat& format) {
    const auto sampleBytes = static_cast<uint16_t>(bytesPerSample(format.samples));
    const auto frameBytes = static_cast<uint16_t>(bytesPerFrame(format));
    std::vector<unsigned char> header;
    putText(header, "RIFF");
    putLe32(header, STREAMING_LENGTH);
    putText(header, "WAVE");
    putText(header, "fmt ");
    putLe32(header, FORMAT_BYTES);
    putLe16(header, waveTag(format.samples));
    putLe16(header, static_cast<uint16_t>(format.channels));
    putLe32(header, static_cast<uint32_t>(format.rate));
    // Bytes per second: 48000 Hz in stereo Float32 has 8-byte frames and gives 384000.
    putLe32(header, static_cast<uint32_t>(format.rate) * frameBytes);
    putLe16(header, frameBytes);
    putLe16(header, static_cast<uint16_t>(sampleBytes * 8));
    putText(header, "data");
    putLe32(header, STREAMING_LENGTH);
    return header;
}

}  // namespace

std::optional<PcmSamples> pcmSamplesNamed(std::string_view bits) {
    if (bits == "16") return PcmSamples::Int16;
    if (bits == "24") return PcmSamples::Int24;
    if (bits == "32f") return PcmSamples::Float32;
    return std::nullopt;
}

size_t bytesPerFrame(const PcmFormat& format) {
    return bytesPerSample(format.samples) * static_cast<size_t>(format.channels);
}

PcmInput::PcmInput(int fd, std::string shownName, const PcmFormat& format,
                   std::optional<uint64_t> dataBytes)
    : fd_(fd), shownName_(std::move(shownName)), format_(format), bytesLeft_(dataBytes) {}

PcmInput::PcmInput(int fd, const std::string& shownName, const PcmFormat& rawFormat)
    : PcmInput(fd, shownName, rawFormat, std::nullopt) {
    checkFormat();
}

// The rate as given, by the header or the command line, also when no int
// can hold it.
void PcmInput::checkRate(int64_t rate) const {
    if (rate <= 0 || rate > HIGHEST_RATE)
        throw ToolError(shownName_, "a sample rate of " + std::to_string(rate) +
                                        " Hz; vambrix stream takes 1 to 768000 Hz",
                        EXIT_REFUSED);
}

void PcmInput::checkFormat() const {
    if (format_.channels != 1 && format_.channels != 2)
        throw ToolError(shownName_,
                        std::to_string(format_.channels) + " channels; vambrix stream takes 1 or 2",
                        EXIT_REFUSED);
    checkRate(format_.rate);
}

void PcmInput::readHeaderBytes(void* into, size_t count) {
    auto* at = static_cast<unsigned char*>(into);
    // A pipe may deliver the header in pieces, so reading goes on until the count is met.
    while (count > 0) {
        // A stop inside the header is an error, unlike in read(), because there is no format yet
        // to hand out.
        if (!waitUntilReady(fd_, POLLIN)) throw ToolError(shownName_, "stopped before any audio");
        const ssize_t got = ::read(fd_, at, count);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw ToolError(shownName_, std::string("cannot be read: ") + std::strerror(errno));
        if (got == 0) throw ToolError(shownName_, "ends inside the WAV header");
        at += got;
        count -= static_cast<size_t>(got);
    }
}

PcmInput PcmInput::wav(int fd, const std::string& shownName) {
    // Goes through the private constructor, which checks nothing: the empty format has rate 0 and
    // 0 channels, and checkFormat() would refuse it. The real format is filled in and checked
    // below.
    PcmInput in(fd, shownName, PcmFormat{}, std::nullopt);
    unsigned char riff[RIFF_HEAD_BYTES];
    in.readHeaderBytes(riff, sizeof riff);
    // Bytes 4 to 7, the size of the whole RIFF, are not looked at: the chunk sizes alone lead to
    // the data.
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        throw ToolError(shownName, "not a WAV stream (no RIFF/WAVE header); raw samples need --raw");
    bool haveFormat = false;
    for (;;) {
        unsigned char head[CHUNK_HEAD_BYTES];
        in.readHeaderBytes(head, sizeof head);
        const uint32_t size = le32(head + 4);
        if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFormat) throw ToolError(shownName, "WAV data before its format chunk");
            // A real length makes read() stop there, so that chunks after the data are not played
            // as samples. For 0 and STREAMING_LENGTH bytesLeft_ stays empty and the stream's end
            // decides.
            if (size != 0 && size != STREAMING_LENGTH) in.bytesLeft_ = size;
            // The channel count from the format chunk was stored unchecked, and this is where 0 or
            // 6 channels are refused.
            in.checkFormat();
            return in;
        }
        // Without a length there is no telling where the next chunk starts.
        if (size == STREAMING_LENGTH)
            throw ToolError(shownName, "a WAV chunk of unknown length before the data");
        // RIFF chunks start at even offsets, and the pad byte is not counted in the size: a chunk
        // of 5 bytes takes up 6. Leaving it unread would shift each later chunk head by one.
        const size_t padded = size + (size & 1u);
        if (std::memcmp(head, "fmt ", 4) != 0) {
            unsigned char skipped[SKIP_PIECE_BYTES];
            // Skipped by reading, since a pipe cannot seek; the pieces keep memory small whatever
            // size the chunk states.
            for (size_t left = padded; left > 0;) {
                const size_t piece = std::min(left, sizeof skipped);
                in.readHeaderBytes(skipped, piece);
                left -= piece;
            }
            continue;
        }
        // The lower bound makes the fields up to offset 15 present, the upper one keeps the chunk
        // inside fmt.
        if (size < FORMAT_BYTES || size > MAX_FORMAT_BYTES)
            throw ToolError(shownName, "a WAV format chunk of " + std::to_string(size) + " bytes");
        unsigned char fmt[MAX_FORMAT_BYTES + 1];
        in.readHeaderBytes(fmt, padded);
        uint16_t tag = le16(fmt);
        // An extensible chunk names the real encoding in its sub-format. One too short to hold it
        // keeps the tag 0xFFFE, which samplesOfWave() does not know, and is refused.
        if (tag == WAVE_EXTENSIBLE && size >= EXTENSIBLE_FORMAT_BYTES)
            tag = le16(fmt + EXTENSIBLE_TAG_OFFSET);
        const uint16_t bits = le16(fmt + 14);
        const std::optional<PcmSamples> samples = samplesOfWave(tag, bits);
        if (!samples)
            throw ToolError(shownName,
                            "a WAV stream of " + describeWave(tag, bits) +
                                "; vambrix stream takes 16-bit, 24-bit or 32-bit float samples",
                            EXIT_REFUSED);
        // A header rate of 4294967295 would turn negative as an int, so it is checked as 64 bits
        // before the cast, and the error shows the number the header gave.
        const uint32_t rate = le32(fmt + 4);
        in.checkRate(rate);
        in.format_ = {static_cast<int>(rate), le16(fmt + 2), *samples};
        haveFormat = true;
    }
}

size_t PcmInput::read(float* interleaved, size_t maxFrames) {
    const size_t frameBytes = bytesPerFrame(format_);
    // Grows but never shrinks, so the held bytes at the front survive a call with a smaller
    // maxFrames.
    bytes_.resize(std::max(bytes_.size(), maxFrames * frameBytes));
    size_t frames = 0;
    while (frames == 0) {
        size_t wanted = maxFrames * frameBytes - heldBytes_;
        // Never asks beyond the stated data length; once that is used up, wanted is 0 and the
        // stream counts as ended.
        if (bytesLeft_) wanted = static_cast<size_t>(std::min<uint64_t>(wanted, *bytesLeft_));
        if (wanted == 0 || !waitUntilReady(fd_, POLLIN)) return 0;
        const ssize_t got = ::read(fd_, bytes_.data() + heldBytes_, wanted);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw ToolError(shownName_, std::string("cannot be read: ") + std::strerror(errno));
        if (got == 0) return 0;  // a partial frame at the very end is dropped (bytesOfLastPartialFrame)
        if (bytesLeft_) *bytesLeft_ -= static_cast<uint64_t>(got);
        const size_t have = heldBytes_ + static_cast<size_t>(got);
        // In 16-bit stereo a frame has 4 bytes: if 10 have come, 2 frames are given and 2 bytes
        // held, and the next call reads in behind those. With fewer than 4 the loop waits for more
        // instead of returning 0, which would mean the end.
        frames = have / frameBytes;
        heldBytes_ = have - frames * frameBytes;
    }
    const size_t samples = frames * static_cast<size_t>(format_.channels);
    const unsigned char* p = bytes_.data();
    switch (format_.samples) {
        case PcmSamples::Int16:
            for (size_t i = 0; i < samples; ++i, p += 2)
                interleaved[i] = static_cast<float>(static_cast<int16_t>(le16(p))) * INT16_SCALE;
            break;
        case PcmSamples::Int24:
            for (size_t i = 0; i < samples; ++i, p += 3) {
                // The three bytes go to the top of 32 bits so that the shift back down carries the
                // sign along: 00 00 80 becomes 0x80000000, then -8388608, then -1.0.
                const auto top = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                                      static_cast<uint32_t>(p[1]) << 16 |
                                                      static_cast<uint32_t>(p[2]) << 24);
                interleaved[i] = static_cast<float>(top >> INT24_SHIFT) * INT24_SCALE;
            }
            break;
        case PcmSamples::Float32: std::memcpy(interleaved, p, samples * sizeof(float)); break;
    }
    // Comes after the conversion, as it overwrites the start of the frames just converted.
    std::memmove(bytes_.data(), bytes_.data() + frames * frameBytes, heldBytes_);
    return frames;
}

PcmOutput::PcmOutput(int fd, const PcmFormat& format, bool wavHeader, bool dither)
    : fd_(fd), format_(format), headerDue_(wavHeader), quantizer_(dither) {}

bool PcmOutput::writeBytes(const unsigned char* data, size_t count) {
    while (count > 0) {
        // Waiting before each piece lets a stop through while the reader is slow; part of the data
        // may have gone out by then.
        if (!waitUntilReady(fd_, POLLOUT)) return false;
        const ssize_t put = ::write(fd_, data, std::min(count, WRITE_PIECE_BYTES));
        if (put < 0 && errno == EINTR) continue;
        // EPIPE is seen only if SIGPIPE does not end the process first.
        if (put < 0 && errno == EPIPE) throw OutputClosed{};
        if (put < 0)
            throw ToolError("standard output", std::string("cannot be written: ") + std::strerror(errno));
        data += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

bool PcmOutput::write(const float* interleaved, size_t frames) {
    bytes_.clear();
    if (headerDue_) {
        // Header and first samples share one buffer; clearing the flag keeps the header out of
        // later writes.
        bytes_ = wavHeader(format_);
        headerDue_ = false;
    }
    const size_t samples = frames * static_cast<size_t>(format_.channels);
    // The header alone (an empty buffer's data may be null, which the
    // copies below must not be handed even for no bytes).
    if (samples == 0) return writeBytes(bytes_.data(), bytes_.size());
    // The samples go in behind the header: at byte 44 in the write that carries it, otherwise at
    // 0.
    const size_t start = bytes_.size();
    bytes_.resize(start + samples * bytesPerSample(format_.samples));
    unsigned char* p = bytes_.data() + start;
    switch (format_.samples) {
        case PcmSamples::Int16:
            int16_.resize(samples);
            quantizer_.toInt16(interleaved, samples, int16_.data());
            std::memcpy(p, int16_.data(), samples * sizeof(int16_t));
            break;
        case PcmSamples::Int24:
            int32_.resize(samples);
            quantizer_.toInt24(interleaved, samples, int32_.data());
            // The quantizer leaves the lowest byte zero, so the upper three are written, low byte
            // first: 0x7FFFFF00 goes out as FF FF 7F.
            for (size_t i = 0; i < samples; ++i, p += 3) {
                const auto bits = static_cast<uint32_t>(int32_[i]);
                p[0] = static_cast<unsigned char>(bits >> 8);
                p[1] = static_cast<unsigned char>(bits >> 16);
                p[2] = static_cast<unsigned char>(bits >> 24);
            }
            break;
        case PcmSamples::Float32: std::memcpy(p, interleaved, samples * sizeof(float)); break;
    }
    return writeBytes(bytes_.data(), bytes_.size());
}

}  // namespace vambrix::tools
