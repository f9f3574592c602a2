// The length a file's header states, read from the header itself. For WAV,
// RF64, Wave64, AIFF and AU files libsndfile gives the frames the file
// holds when it holds fewer than its header states (a cut-short upload, an
// interrupted copy), so the shortfall would go unnoticed; the header's own
// count tells it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vambrix::tools {

// The frames the header of the regular file at `path` states, for the
// containers above (`fileFormat` as libsndfile codes it, with the file's
// `channels`); nothing for other containers, for a length left open (0 or
// all ones) and for a header that cannot be read.
std::optional<int64_t> statedFrames(const std::string& path, int fileFormat, int channels);

}  // namespace vambrix::tools
