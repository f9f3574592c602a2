// WAV streams whose header leaves the data's length open, as programs write
// them to a pipe: which headers are taken for such a stream, and a stream
// of more than 4 GiB of data read through standard input to its last frame.
#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include "audio_io/file_info.h"
#include "audio_io/open_length_wav.h"
#include "audio_io/sound_file.h"

namespace vambrix::tools::test {
namespace {

// Headers are put together as strings from the inside out: fields go into a format body, bodies
// into chunks, and chunks behind the RIFF start. One test hands such headers straight to
// lookAtWavHeader and compares its verdict and the fields it fills in. The other sends one down a
// pipe set in place of standard input, with a writer thread at one end and SoundReader at the
// other. There the order of the ending matters: the reader goes first, then the pipe's read end,
// and only then is the writer joined.
void putLe(std::string& out, uint64_t value, int bytes) {
    // The shift binds before the mask, so 44100 (0xAC44) in four bytes comes out as 44 AC 00 00.
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// The size is given apart from the body so that a header can claim a length its data does not
// have. No padding is added after an odd body; the caller appends it.
std::string chunk(const char* id, const std::string& body, uint32_t size) {
    std::string c = id;
    putLe(c, size, 4);
    return c + body;
}
std::string chunk(const char* id, const std::string& body) {
    return chunk(id, body, static_cast<uint32_t>(body.size()));
}

// The 16-byte body of a plain format chunk. The byte rate and the frame size follow from the other
// values: 2 channels of 32 bits at 44100 give 352800 bytes a second and 8 bytes a frame.
std::string format(uint16_t tag, int channels, int rate, int bits) {
    std::string f;
    putLe(f, tag, 2);
    putLe(f, static_cast<uint64_t>(channels), 2);
    putLe(f, static_cast<uint64_t>(rate), 4);
    putLe(f, static_cast<uint64_t>(rate * channels * bits / 8), 4);
    putLe(f, static_cast<uint64_t>(channels * bits / 8), 2);
    putLe(f, static_cast<uint64_t>(bits), 2);
    return f;
}

// WAVE_FORMAT_EXTENSIBLE around the given tag.
std::string extensible(uint16_t tag, int channels, int rate, int bits) {
    std::string f = format(0xFFFE, channels, rate, bits);
    // The 22 bytes that follow this count are the valid bits (2), the channel mask (4) and the
    // subformat GUID (16), which makes the body 40 bytes in all.
    putLe(f, 22, 2);
    putLe(f, static_cast<uint64_t>(bits), 2);
    putLe(f, 3, 4);
    putLe(f, tag, 2);
    // The tag above is the first two bytes of the GUID and these are the other 14. The length is
    // spelled out because the literal starts with a zero byte, where a plain C string would end.
    f.append("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    return f;
}

// The RIFF size is open in every header made here, even the one whose data chunk gives 8000 bytes
// and is expected to be Other. The verdict therefore has to come from the data chunk's own size.
std::string riff(const std::string& chunks) { return "RIFF\xFF\xFF\xFF\xFFWAVE" + chunks; }

struct HeaderCase {
    const char* name;
    std::string bytes;
    HeaderLook look;
    int subtype;
    // Where the samples begin, counted from the start of the stream: 12 bytes of RIFF start, 24 of
    // plain format chunk and 8 of data chunk header make 44. It is compared only for headers that
    // are Found, as is the subtype.
    size_t headerBytes;
};

// GoogleTest prints a parameter through this; without it a failure would show the raw bytes of the
// struct.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

const std::string FLOAT_FORMAT = chunk("fmt ", format(3, 2, 44100, 32));
// ffmpeg writes its name in a LIST chunk before the data.
const std::string LIST = chunk("LIST", std::string("INFOISFT\x0e\x00\x00\x00Lavf59.27.100\x00", 26));
const std::string OPEN_DATA = chunk("data", "", 0xFFFFFFFF);

class WavHeaderLook : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeaderLook, FindsOnlyAnOpenLengthWavOfSamplesLibsndfileDecodes) {
    const HeaderCase& c = GetParam();
    OpenLengthWav wav;
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    ASSERT_EQ(lookAtWavHeader({bytes, c.bytes.size()}, wav), c.look);
    if (c.look != HeaderLook::Found) return;
    EXPECT_EQ(wav.subtype, c.subtype);
    EXPECT_EQ(wav.headerBytes, c.headerBytes);
    // Each Found case in the table is built with 2 channels at 44100, so these are fixed here. A
    // case with another layout needs fields of its own.
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sampleRate, 44100);
}

// Other is for bytes that already rule such a stream out, NeedMoreBytes for a good beginning that
// stops too soon. Cutting at 30 bytes ends inside the format chunk, which runs from 12 to 36.
INSTANTIATE_TEST_SUITE_P(
    Headers, WavHeaderLook,
    ::testing::Values(
        HeaderCase{"Float", riff(FLOAT_FORMAT + OPEN_DATA), HeaderLook::Found, SF_FORMAT_FLOAT, 44},
        HeaderCase{"LengthZero", riff(FLOAT_FORMAT + chunk("data", "", 0)), HeaderLook::Found,
                   SF_FORMAT_FLOAT, 44},
        HeaderCase{"AfterAList", riff(FLOAT_FORMAT + LIST + OPEN_DATA), HeaderLook::Found,
                   SF_FORMAT_FLOAT, 44 + 34},
        HeaderCase{"AfterAnOddChunkAndItsPadding",
                   riff(chunk("fmt ", format(1, 2, 44100, 16)) + chunk("junk", "abc") + std::string(1, '\0') + OPEN_DATA),
                   HeaderLook::Found, SF_FORMAT_PCM_16, 44 + 12},
        HeaderCase{"Extensible24Bit", riff(chunk("fmt ", extensible(1, 2, 44100, 24)) + OPEN_DATA),
                   HeaderLook::Found, SF_FORMAT_PCM_24, 20 + 40 + 8},
        HeaderCase{"Double", riff(chunk("fmt ", format(3, 2, 44100, 64)) + OPEN_DATA),
                   HeaderLook::Found, SF_FORMAT_DOUBLE, 44},
        HeaderCase{"Unsigned8Bit", riff(chunk("fmt ", format(1, 2, 44100, 8)) + OPEN_DATA),
                   HeaderLook::Found, SF_FORMAT_PCM_U8, 44},
        HeaderCase{"ALengthGiven", riff(FLOAT_FORMAT + chunk("data", "", 8000)), HeaderLook::Other, 0, 0},
        HeaderCase{"Adpcm", riff(chunk("fmt ", format(2, 2, 44100, 4)) + OPEN_DATA), HeaderLook::Other, 0, 0},
        HeaderCase{"DataBeforeFormat", riff(OPEN_DATA + FLOAT_FORMAT), HeaderLook::Other, 0, 0},
        HeaderCase{"NoChannels", riff(chunk("fmt ", format(3, 0, 44100, 32)) + OPEN_DATA),
                   HeaderLook::Other, 0, 0},
        HeaderCase{"Rf64", "RF64\xFF\xFF\xFF\xFFWAVE" + FLOAT_FORMAT + OPEN_DATA, HeaderLook::Other, 0, 0},
        HeaderCase{"Ogg", "OggS\x00\x02\x00\x00\x00\x00\x00\x00", HeaderLook::Other, 0, 0},
        HeaderCase{"Empty", "", HeaderLook::NeedMoreBytes, 0, 0},
        HeaderCase{"CutInTheFormat", riff(FLOAT_FORMAT).substr(0, 30), HeaderLook::NeedMoreBytes, 0, 0},
        HeaderCase{"CutBeforeTheData", riff(FLOAT_FORMAT + LIST), HeaderLook::NeedMoreBytes, 0, 0}),
    [](const auto& named) { return std::string(named.param.name); });

// Standard input in the test's own process taken over by the read end of a
// pipe until the reading ends. A writer whose reader has gone gets EPIPE
// meanwhile, not SIGPIPE.
class PipedStandardInput {
public:
    PipedStandardInput() : oldPipeAction_(std::signal(SIGPIPE, SIG_IGN)) {
        int ends[2];
        if (pipe(ends) != 0) throw std::runtime_error("no pipe");
        // With standard input closed, the pipe's read end is already it.
        if (ends[0] != STDIN_FILENO) {
            saved_ = dup(STDIN_FILENO);
            dup2(ends[0], STDIN_FILENO);
            // Descriptor 0 must be the only read end left, or the writer would get no EPIPE once
            // reading ends.
            close(ends[0]);
        }
        writeEnd_ = ends[1];
    }
    ~PipedStandardInput() {
        endReading();
        closeWriteEnd();
        // Restored last, when both ends of the pipe are closed.
        std::signal(SIGPIPE, oldPipeAction_);
    }
    PipedStandardInput(const PipedStandardInput&) = delete;
    PipedStandardInput& operator=(const PipedStandardInput&) = delete;

    int writeEnd() const { return writeEnd_; }
    void closeWriteEnd() {
        if (writeEnd_ >= 0) close(writeEnd_);
        // Marks the end as closed, so that the destructor does not close the number again after
        // the writer has.
        writeEnd_ = -1;
    }
    // Standard input back as it was: the pipe's read end is closed.
    void endReading() {
        // The test calls this before joining the writer and the destructor calls it again; by then
        // saved_ names a closed descriptor.
        if (ended_) return;
        ended_ = true;
        if (saved_ >= 0) {
            // Putting the old input back on descriptor 0 also closes the pipe's read end there.
            dup2(saved_, STDIN_FILENO);
            close(saved_);
        } else {
            close(STDIN_FILENO);
        }
    }

private:
    void (*oldPipeAction_)(int);
    int saved_ = -1;
    int writeEnd_ = -1;
    bool ended_ = false;
};

bool writeAll(int fd, const void* data, size_t bytes) {
    const auto* at = static_cast<const char*>(data);
    // A write may take only part of the bytes, so the rest is offered again until all are gone or
    // the write fails.
    while (bytes > 0) {
        const ssize_t n = write(fd, at, bytes);
        if (n <= 0) return false;
        at += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

// Frame n holds n in two float samples exactly: its low and its high 20 bits,
// each as a fraction of 2^20.
constexpr double FRACTION = 1.0 / (1 << 20);
constexpr int64_t LOW_BITS = (1 << 20) - 1;
// Frame numbers here need 30 bits and a float holds 24, hence the two halves. Frame 2^20 + 5 is
// 5/2^20 on the left and 1/2^20 on the right.
float lowOf(int64_t n) { return static_cast<float>(static_cast<double>(n & LOW_BITS) * FRACTION); }
float highOf(int64_t n) { return static_cast<float>(static_cast<double>(n >> 20) * FRACTION); }

TEST(OpenLengthWavStream, IsReadToItsLastFramePastFourGibibytes) {
    constexpr int64_t PIECE_FRAMES = 1 << 16;
    // 4 GiB of float stereo is 2^29 frames; three pieces more, and one frame.
    constexpr int64_t FRAMES = (int64_t{1} << 29) + 3 * PIECE_FRAMES + 1;
    PipedStandardInput input;
    // Writing needs its own thread: a pipe holds far less than the stream, so a single thread
    // would block before it read anything.
    std::thread writer([&] {
        const std::string header = riff(FLOAT_FORMAT + LIST + OPEN_DATA);
        if (!writeAll(input.writeEnd(), header.data(), header.size())) return;
        std::vector<float> piece(2 * PIECE_FRAMES);
        for (int64_t first = 0; first < FRAMES; first += PIECE_FRAMES) {
            // 8195 full pieces are followed by one of a single frame, so the stream does not end
            // on a piece boundary.
            const int64_t frames = std::min(PIECE_FRAMES, FRAMES - first);
            for (int64_t i = 0; i < frames; ++i) {
                piece[static_cast<size_t>(2 * i)] = lowOf(first + i);
                piece[static_cast<size_t>(2 * i + 1)] = highOf(first + i);
            }
            if (!writeAll(input.writeEnd(), piece.data(), static_cast<size_t>(frames) * 8)) return;
        }
        input.closeWriteEnd();  // the end of the stream
    });
    int64_t read = 0;
    // Bad frames are counted and checked once at the end, as an expectation on each could print
    // hundreds of millions of failures.
    int64_t wrong = 0;
    {
        SoundReader reader{std::string(STANDARD_STREAM)};
        EXPECT_EQ(reader.format().channels, 2);
        EXPECT_EQ(reader.format().sampleRate, 44100);
        EXPECT_EQ(reader.format().fileFormat, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        std::vector<float> frames(2 * PIECE_FRAMES);
        while (const int64_t got = reader.read(frames.data(), PIECE_FRAMES)) {
            for (int64_t i = 0; i < got; ++i) {
                wrong += frames[static_cast<size_t>(2 * i)] != lowOf(read + i) ||
                         frames[static_cast<size_t>(2 * i + 1)] != highOf(read + i);
            }
            read += got;
        }
        // A read of 0 ends the loop; the empty error text tells the end of the stream from a
        // failure.
        EXPECT_EQ(reader.readError(), "");
    }
    // A reader that stopped early leaves the writer to its EPIPE.
    input.endReading();
    writer.join();
    EXPECT_EQ(read, FRAMES);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace vambrix::tools::test
