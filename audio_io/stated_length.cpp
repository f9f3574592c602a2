/*
 * Turns the size fields of a container header into a frame count. statedFrames() picks a parser by
 * container, and headerOf() hands it the first 64 KiB as Bytes. The chunk parsers walk from chunk
 * to chunk, asking has() before they read a field, and return nothing once the bytes run out. AIFF
 * states its frames outright; the others divide the data size by a block or frame size.
 */
#include "audio_io/stated_length.h"

#include <array>
#include <cstring>
#include <fstream>
#include <vector>

#include <sndfile.h>

namespace vambrix::tools {
namespace {

// Chunks before the data are few and small; a header that needs more is
// left to libsndfile's count.
constexpr size_t HEADER_READ_BYTES = 64 * 1024;
// In the data chunk of an RF64 file this value sends the parser to the 64-bit size in ds64; in WAV
// and AU it means that no length is known.
constexpr uint32_t LENGTH_OPEN_32 = 0xFFFFFFFF;
constexpr uint64_t LENGTH_OPEN_64 = ~uint64_t{0};

struct Bytes {
    std::vector<unsigned char> data;
    // Subtracting after the first test avoids `at + count`, which could wrap for a huge offset
    // taken from a damaged file.
    bool has(size_t at, size_t count) const { return at <= data.size() && data.size() - at >= count; }
    bool is(size_t at, const char* id) const { return has(at, 4) && std::memcmp(&data[at], id, 4) == 0; }
    // le() and be() do not check the range, so callers ask has() first. The bytes 44 AC 00 00 give
    // 0xAC44, which is 44100.
    uint64_t le(size_t at, int count) const {
        uint64_t v = 0;
        for (int i = count - 1; i >= 0; --i) v = v << 8 | data[at + static_cast<size_t>(i)];
        return v;
    }
    uint64_t be(size_t at, int count) const {
        uint64_t v = 0;
        for (int i = 0; i < count; ++i) v = v << 8 | data[at + static_cast<size_t>(i)];
        return v;
    }
};

// A file shorter than the buffer fails the read but still sets gcount(); one that cannot be opened
// leaves no bytes, so no parser finds its magic.
Bytes headerOf(const std::string& path) {
    Bytes b;
    std::ifstream in(path, std::ios::binary);
    b.data.resize(HEADER_READ_BYTES);
    in.read(reinterpret_cast<char*>(b.data.data()), static_cast<std::streamsize>(b.data.size()));
    b.data.resize(static_cast<size_t>(in.gcount()));
    return b;
}

// A frameBytes of 0 means that no format chunk came before the data, or that the samples have no
// whole byte size. A partial last frame is dropped: 1003 bytes at 4 a frame give 250.
std::optional<int64_t> framesOf(uint64_t dataBytes, uint64_t frameBytes) {
    if (frameBytes == 0) return std::nullopt;
    return static_cast<int64_t>(dataBytes / frameBytes);
}

// RIFF and RF64: the data chunk's size (RF64: the ds64 chunk's) over the
// format chunk's block size.
std::optional<int64_t> riffFrames(const Bytes& b) {
    const bool rf64 = b.is(0, "RF64");
    if (!(b.is(0, "RIFF") || rf64) || !b.is(8, "WAVE")) return std::nullopt;
    uint64_t blockAlign = 0;
    uint64_t ds64Data = 0;
    for (size_t at = 12; b.has(at, 8);) {
        const uint64_t size = b.le(at + 4, 4);
        if (b.is(at, "fmt ") && b.has(at + 8, 14)) blockAlign = b.le(at + 8 + 12, 2);
        if (b.is(at, "ds64") && b.has(at + 8, 16)) ds64Data = b.le(at + 8 + 8, 8);
        if (b.is(at, "data")) {
            if (rf64 && size == LENGTH_OPEN_32) {
                if (ds64Data == 0 || ds64Data == LENGTH_OPEN_64) return std::nullopt;
                return framesOf(ds64Data, blockAlign);
            }
            if (size == 0 || size == LENGTH_OPEN_32) return std::nullopt;
            return framesOf(size, blockAlign);
        }
        // An odd-sized chunk is followed by a pad byte that its size leaves out: a size of 5 moves
        // on by 14.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// Wave64: chunks named by 16-byte GUIDs whose first four bytes spell the
// chunk, sizes in 64 bits that count the 24-byte chunk head, 8-byte aligned.
std::optional<int64_t> wave64Frames(const Bytes& b) {
    if (!b.is(0, "riff") || !b.is(24, "wave")) return std::nullopt;
    uint64_t blockAlign = 0;
    for (size_t at = 40; b.has(at, 24);) {
        const uint64_t size = b.le(at + 16, 8);
        // The size includes the 24-byte head, so a smaller one is malformed and would make `size -
        // 24` wrap.
        if (size < 24) return std::nullopt;
        if (b.is(at, "fmt ") && b.has(at + 24, 14)) blockAlign = b.le(at + 24 + 12, 2);
        if (b.is(at, "data")) return framesOf(size - 24, blockAlign);
        at += static_cast<size_t>((size + 7) & ~uint64_t{7});
    }
    return std::nullopt;
}

// AIFF and AIFF-C: the COMM chunk counts the frames.
std::optional<int64_t> aiffFrames(const Bytes& b) {
    if (!b.is(0, "FORM") || !(b.is(8, "AIFF") || b.is(8, "AIFC"))) return std::nullopt;
    for (size_t at = 12; b.has(at, 8);) {
        const uint64_t size = b.be(at + 4, 4);
        // The frame count follows the 2-byte channel count, so no block size is needed.
        if (b.is(at, "COMM") && b.has(at + 8, 6)) return static_cast<int64_t>(b.be(at + 8 + 2, 4));
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

uint64_t auSampleBytes(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 0;  // ADPCM: no whole bytes a frame
    }
}

// AU: the data size in the fixed header, big- or little-endian.
std::optional<int64_t> auFrames(const Bytes& b, int subtype, int channels) {
    // The magic also tells the byte order of the size field: "dns." is ".snd" with its bytes
    // reversed.
    const bool big = b.is(0, ".snd");
    if (!(big || b.is(0, "dns.")) || !b.has(0, 24)) return std::nullopt;
    const uint64_t size = big ? b.be(8, 4) : b.le(8, 4);
    // A negative channel count would become a huge unsigned factor below.
    if (size == LENGTH_OPEN_32 || channels <= 0) return std::nullopt;
    return framesOf(size, auSampleBytes(subtype) * static_cast<uint64_t>(channels));
}

}  // namespace

std::optional<int64_t> statedFrames(const std::string& path, int fileFormat, int channels) {
    switch (fileFormat & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64: return riffFrames(headerOf(path));
        case SF_FORMAT_W64: return wave64Frames(headerOf(path));
        case SF_FORMAT_AIFF: return aiffFrames(headerOf(path));
        case SF_FORMAT_AU: return auFrames(headerOf(path), fileFormat & SF_FORMAT_SUBMASK, channels);
        default: return std::nullopt;
    }
}

}  // namespace vambrix::tools
