#include "audio_io/open_length_wav.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sndfile.h>

#include "base/stop_signal.h"

namespace vambrix::tools {
namespace {

constexpr uint16_t WAVE_PCM = 1;
constexpr uint16_t WAVE_FLOAT = 3;
constexpr uint16_t WAVE_ALAW = 6;
constexpr uint16_t WAVE_MULAW = 7;
constexpr uint16_t WAVE_EXTENSIBLE = 0xFFFE;
constexpr uint32_t LENGTH_OPEN = 0xFFFFFFFF;
constexpr size_t RIFF_HEAD_BYTES = 12, CHUNK_HEAD_BYTES = 8, FORMAT_BYTES = 16;
constexpr size_t EXTENSIBLE_TAG_OFFSET = 24;  // the sub-format's first two bytes
// A pipe holds 64 KiB unless its writer made it larger: a header that
// does not fit is left to libsndfile.
constexpr size_t LOOK_BYTES = 64 * 1024;
constexpr int WAIT_MS = 2;

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
bool isId(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

int subtypeOf(uint16_t tag, uint16_t bits) {
    if (tag == WAVE_PCM && bits == 8) return SF_FORMAT_PCM_U8;
    if (tag == WAVE_PCM && bits == 16) return SF_FORMAT_PCM_16;
    if (tag == WAVE_PCM && bits == 24) return SF_FORMAT_PCM_24;
    if (tag == WAVE_PCM && bits == 32) return SF_FORMAT_PCM_32;
    if (tag == WAVE_FLOAT && bits == 32) return SF_FORMAT_FLOAT;
    if (tag == WAVE_FLOAT && bits == 64) return SF_FORMAT_DOUBLE;
    if (tag == WAVE_ALAW && bits == 8) return SF_FORMAT_ALAW;
    if (tag == WAVE_MULAW && bits == 8) return SF_FORMAT_ULAW;
    return 0;
}

// What the pipe holds now, up to LOOK_BYTES, copied out of it by tee(2)
// into a pipe of the reader's own; -1 when `fd` is no pipe.
std::ptrdiff_t copyOfPipe(int fd, std::vector<unsigned char>& bytes) {
    int copy[2];
    if (pipe2(copy, O_CLOEXEC) != 0) return -1;
    // Room for everything looked at, whatever the system's default.
    fcntl(copy[1], F_SETPIPE_SZ, static_cast<int>(LOOK_BYTES));
    ssize_t got;
    do {
        got = tee(fd, copy[1], LOOK_BYTES, 0);
    } while (got < 0 && errno == EINTR);
    ::close(copy[1]);
    bytes.assign(got > 0 ? static_cast<size_t>(got) : 0, 0);
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::read(copy[0], bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    ::close(copy[0]);
    bytes.resize(at);
    return got < 0 ? -1 : static_cast<std::ptrdiff_t>(at);
}

// Whether the pipe's writer has gone (nothing more will come).
bool writerGone(int fd) {
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
}

}  // namespace

HeaderLook lookAtWavHeader(std::span<const unsigned char> bytes, OpenLengthWav& wav) {
    if (bytes.size() < RIFF_HEAD_BYTES) {
        const size_t n = bytes.size() < 4 ? bytes.size() : 4;
        return std::memcmp(bytes.data(), "RIFF", n) == 0 ? HeaderLook::NeedMoreBytes : HeaderLook::Other;
    }
    if (!isId(bytes.data(), "RIFF") || !isId(bytes.data() + 8, "WAVE")) return HeaderLook::Other;
    int subtype = 0;
    OpenLengthWav found;
    for (size_t at = RIFF_HEAD_BYTES;;) {
        if (at > bytes.size() || bytes.size() - at < CHUNK_HEAD_BYTES) return HeaderLook::NeedMoreBytes;
        const unsigned char* chunk = bytes.data() + at;
        const uint32_t size = le32(chunk + 4);
        const size_t body = at + CHUNK_HEAD_BYTES;
        if (isId(chunk, "data")) {
            if (subtype == 0 || (size != 0 && size != LENGTH_OPEN)) return HeaderLook::Other;
            found.headerBytes = body;
            found.subtype = subtype;
            wav = found;
            return HeaderLook::Found;
        }
        if (isId(chunk, "fmt ")) {
            if (size < FORMAT_BYTES) return HeaderLook::Other;
            if (bytes.size() - body < size) return HeaderLook::NeedMoreBytes;
            const unsigned char* format = bytes.data() + body;
            uint16_t tag = le16(format);
            if (tag == WAVE_EXTENSIBLE) {
                if (size < EXTENSIBLE_TAG_OFFSET + 2) return HeaderLook::Other;
                tag = le16(format + EXTENSIBLE_TAG_OFFSET);
            }
            found.channels = le16(format + 2);
            found.sampleRate = static_cast<int>(le32(format + 4));
            subtype = subtypeOf(tag, le16(format + 14));
            if (subtype == 0 || found.channels == 0 || found.sampleRate <= 0) return HeaderLook::Other;
        }
        // Chunks are padded to an even length.
        const uint64_t next = static_cast<uint64_t>(body) + size + (size & 1);
        if (next > LOOK_BYTES) return HeaderLook::Other;
        at = static_cast<size_t>(next);
    }
}

std::optional<OpenLengthWav> peekOpenLengthWav(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return std::nullopt;
    std::vector<unsigned char> bytes;
    for (;;) {
        // Whether the writer had gone before the look: then the look saw
        // all there will ever be.
        const bool last = writerGone(fd);
        if (copyOfPipe(fd, bytes) < 0) return std::nullopt;
        OpenLengthWav wav;
        switch (lookAtWavHeader(bytes, wav)) {
            case HeaderLook::Found: return wav;
            case HeaderLook::Other: return std::nullopt;
            case HeaderLook::NeedMoreBytes: break;
        }
        if (last || bytes.size() >= LOOK_BYTES || stopSignal() != 0) return std::nullopt;
        // The pipe holds the start of a header and its writer goes on:
        // the rest comes soon (a header is written at once, as a rule).
        pollfd none{-1, 0, 0};
        poll(&none, 1, WAIT_MS);
    }
}

}  // namespace vambrix::tools
