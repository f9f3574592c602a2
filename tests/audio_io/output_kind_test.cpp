// The kind of file the renderer chooses to write, for lengths no test
// could write: WAV and AIFF headers count bytes in 32 bits.
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "audio_io/output_kind.h"
#include "base/tool_error.h"

namespace vambrix::tools {
namespace {

// Each case describes an input by format and frame count alone and asks chooseOutputFormat what to
// write, so gigabytes of audio are tested without a sample existing. The answer is compared with a
// libsndfile format code, container and sample type together, or a ToolError is expected.
constexpr int RATE = 44100;
// Stereo frames of 32-bit samples that just fit in 4 GB with the header,
// and that just do not.
constexpr int64_t FITS_AS_FLOAT = 536000000;
// At 8 bytes a frame this is 4,296,000,000 bytes, just over the 4,294,967,296 that 32 bits can
// count; the length above gives 4,288,000,000.
constexpr int64_t TOO_LONG_AS_FLOAT = 537000000;

struct SizeCase {
    const char* name;
    int inputFormat;
    int64_t frames;
    const char* output;
    // Left empty, the output is expected to keep the input's sample type.
    std::optional<std::string> bits;
    int expectedFormat;  // 0: refused
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

// The size that counts is the output's, not the input's: the same 537,000,000 frames take
// 2,148,000,000 bytes at 16 bits and stay WAV, but outgrow it as 32-bit float. A WAV then turns
// into RF64, while AIFF is refused.
const SizeCase SIZE_CASES[] = {
    {"SmallWavStaysWav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE, "o.wav", std::nullopt,
     SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"SmallRf64StaysRf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, RATE, "o.wav", std::nullopt,
     SF_FORMAT_RF64 | SF_FORMAT_PCM_24},
    {"WavJustFitting", SF_FORMAT_WAV | SF_FORMAT_PCM_16, FITS_AS_FLOAT, "o.wav", "32f",
     SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"WavGrownPast4GBBecomesRf64", SF_FORMAT_WAV | SF_FORMAT_PCM_16, TOO_LONG_AS_FLOAT, "o.wav",
     "32f", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
    {"WavexPast4GBBecomesRf64", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, TOO_LONG_AS_FLOAT, "o.wav",
     std::nullopt, SF_FORMAT_RF64 | SF_FORMAT_PCM_32},
    {"SameLengthFitsAs16Bits", SF_FORMAT_WAV | SF_FORMAT_PCM_16, TOO_LONG_AS_FLOAT, "o.wav",
     std::nullopt, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"FlacHasNoLimit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, TOO_LONG_AS_FLOAT * 2, "o.flac",
     std::nullopt, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    {"AiffPast4GBIsRefused", SF_FORMAT_WAV | SF_FORMAT_PCM_16, TOO_LONG_AS_FLOAT, "o.aiff", "32f",
     0},
};

class OutputSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(OutputSizeTest, ContainerHoldsTheWholeOutput) {
    const SizeCase& c = GetParam();
    const AudioFormat input{RATE, STEREO, c.inputFormat, c.frames};
    OutputRequest request;
    request.bits = c.bits;
    // A refusal yields no format to compare, so this case ends here.
    if (c.expectedFormat == 0) {
        EXPECT_THROW(chooseOutputFormat(input, request, c.output), ToolError);
        return;
    }
    EXPECT_EQ(chooseOutputFormat(input, request, c.output), c.expectedFormat);
}

INSTANTIATE_TEST_SUITE_P(OutputFormat, OutputSizeTest, ::testing::ValuesIn(SIZE_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vambrix::tools
