// Audio files through libsndfile: a reader that hands out interleaved float
// frames and a writer that takes them, each closing its file when it goes.
#pragma once

#include <cstdint>
#include <string>

#include <sndfile.h>

namespace vambrix::tools {

struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
    int fileFormat = 0;  // libsndfile container and sample format
    int64_t frames = 0;
};

class SoundReader {
public:
    explicit SoundReader(const std::string& path);
    ~SoundReader();
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    const AudioFormat& format() const { return format_; }
    const std::string& path() const { return path_; }

    // Reads up to `frames` interleaved frames; returns how many were read
    // (0 at the end of the file).
    int64_t read(float* interleaved, int64_t frames);

private:
    std::string path_;
    SNDFILE* file_ = nullptr;
    AudioFormat format_;
};

class SoundWriter {
public:
    // Writes into the already created, empty file `fd` (taken over and
    // closed); `shownPath` is the name errors report.
    SoundWriter(int fd, const std::string& shownPath, const AudioFormat& format);
    ~SoundWriter();
    SoundWriter(const SoundWriter&) = delete;
    SoundWriter& operator=(const SoundWriter&) = delete;

    void write(const float* interleaved, int64_t frames);

    // Flushes and closes; reports a failed write.
    void close();

private:
    std::string shownPath_;
    SNDFILE* file_ = nullptr;
    int channels_ = 0;
};

}  // namespace vambrix::tools
