// The renderer's input path under arbitrary files (and the look at a pipe's
// first bytes for an open-length WAV header): the bytes are written to
// a file, opened as the renderer opens its input, and read through to the
// end in the renderer's blocks, then read again from the start and from the
// middle as the pre-roll does. A file the renderer refuses must be refused
// with its error, never crash, hang or allocate without bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "audio_io/file_info.h"
#include "audio_io/open_length_wav.h"
#include "audio_io/sound_file.h"
#include "audio_io/stereo_blocks.h"
#include "base/tool_error.h"

namespace {

using namespace vambrix::tools;

// More than any small fuzzed file holds, unless its data decodes to much
// more audio than it has bytes.
constexpr int64_t MOST_FRAMES_READ = int64_t{1} << 22;

std::string& inputPath() {
    static std::string path;
    return path;
}

void fail(const char* what) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

int64_t readThrough(StereoBlockReader& blocks, int64_t most) {
    int64_t total = 0;
    while (total < most) {
        const int64_t got = blocks.next();
        if (got < 0 || got > FILE_BLOCK_FRAMES) fail("a block of impossible length");
        if (got == 0) break;
        total += got;
    }
    return total;
}

void readAsTheRendererDoes(const std::string& path) {
    SoundReader reader(path);
    const AudioFormat& format = reader.format();
    if (format.channels != MONO && format.channels != STEREO) return;  // refused
    StereoBlockReader blocks(reader);
    const int64_t total = readThrough(blocks, MOST_FRAMES_READ);
    reader.rewind();
    readThrough(blocks, FILE_BLOCK_FRAMES);
    if (total > 1) {
        reader.seek(total / 2);
        readThrough(blocks, FILE_BLOCK_FRAMES);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/dev/shm/vambrix-reader-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) fail("cannot make the input file");
    close(fd);
    inputPath() = name;
    std::atexit([] { std::remove(inputPath().c_str()); });
    return 0;
}

// The look at a pipe's first bytes for a WAV header that leaves its length
// open: a header it finds lies within the bytes and names a channel and a
// rate.
void lookAsAtAPipe(const uint8_t* data, size_t size) {
    OpenLengthWav wav;
    if (lookAtWavHeader({data, size}, wav) != HeaderLook::Found) return;
    if (wav.headerBytes > size || wav.channels <= 0 || wav.sampleRate <= 0 || wav.subtype == 0)
        fail("an open-length header found beyond the bytes or without its format");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lookAsAtAPipe(data, size);
    FILE* f = std::fopen(inputPath().c_str(), "wb");
    if (f == nullptr) fail("cannot write the input file");
    if (std::fwrite(data, 1, size, f) != size) fail("cannot write the input file");
    std::fclose(f);
    try {
        readAsTheRendererDoes(inputPath());
    } catch (const ToolError&) {
        // Refused with one line naming the file: what the renderer reports.
    }
    return 0;
}
