// A WAV stream on a pipe whose header leaves the data's length open (0 or
// 0xFFFFFFFF, as ffmpeg and other programs write to a pipe): its data runs
// to the end of the stream, past the 4 GiB that the 32-bit length field
// can count. Found by looking at the bytes in the pipe without taking them,
// so that any other stream is read from its first byte as before.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace vambrix::tools {

struct OpenLengthWav {
    size_t headerBytes = 0;  // up to the first sample
    int sampleRate = 0;
    int channels = 0;
    int subtype = 0;  // the samples' encoding, as libsndfile codes it
};

enum class HeaderLook { NeedMoreBytes, Found, Other };

// Looks at the start of a stream: Found (filling `wav`) when it is a WAV
// header up to an open-length data chunk of samples libsndfile decodes
// without a header (integer, float, A-law, mu-law); Other for anything
// else, also a WAV whose header states its length; NeedMoreBytes while
// the bytes end before the data chunk.
HeaderLook lookAtWavHeader(std::span<const unsigned char> bytes, OpenLengthWav& wav);

// The same over what has come into the pipe `fd` so far, waiting for more
// while the header is incomplete and its writer may still write. Nothing
// is taken from the pipe. Nothing for a descriptor that is not a pipe.
std::optional<OpenLengthWav> peekOpenLengthWav(int fd);

}  // namespace vambrix::tools
