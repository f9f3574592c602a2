/*
 * Backs a two-pass use of sample data: one pass appends interleaved floats, a later one reads them
 * back in the same order. Both go through one stdio stream with a single position, so rewind()
 * must stand between the last write and the first read. Failed writes, rewinds and reads throw
 * ToolError with errno's text.
 */
#include "render/sample_spool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "base/tool_error.h"

namespace vambrix::tools {
namespace {

std::string failure(const char* what) {
    return std::string(what) + " (" + std::strerror(errno) + ")";
}

}  // namespace

SampleSpool::SampleSpool(int channels) : channels_(channels) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    std::string name = (error ? std::filesystem::path("/tmp") : folder) / "vambrix-spool-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw ToolError(name, failure("cannot make a temporary file"));
    ::unlink(name.c_str());
    // With the name gone, the open descriptor alone keeps the data; the stream takes it over, so
    // the destructor's fclose frees the disk space too.
    file_ = ::fdopen(fd, "w+b");
    if (file_ == nullptr) {
        ::close(fd);
        throw ToolError(name, failure("cannot open the temporary file"));
    }
}

SampleSpool::~SampleSpool() {
    if (file_ != nullptr) std::fclose(file_);
}

void SampleSpool::write(const float* interleaved, int64_t frames) {
    const auto count = static_cast<size_t>(frames * channels_);
    if (std::fwrite(interleaved, sizeof(float), count, file_) != count)
        throw ToolError("temporary file", failure("write failed"));
    frames_ += frames;
}

void SampleSpool::rewind() {
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)
        throw ToolError("temporary file", failure("cannot go back to its start"));
}

int64_t SampleSpool::read(float* interleaved, int64_t frames) {
    // One item is a whole frame, 8 bytes for two channels, so fread's count is already in frames.
    const size_t got = std::fread(interleaved, sizeof(float) * static_cast<size_t>(channels_),
                                  static_cast<size_t>(frames), file_);
    if (got == 0 && std::ferror(file_)) throw ToolError("temporary file", failure("read failed"));
    return static_cast<int64_t>(got);
}

}  // namespace vambrix::tools
