// Audio files through libsndfile: a reader that hands out interleaved float
// frames and a writer that takes them, each closing its file when it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_io/file_info.h"

namespace vambrix::tools {

class SoundReader {
public:
    // STANDARD_STREAM reads standard input, in any format libsndfile reads
    // from a stream.
    explicit SoundReader(const std::string& path);
    ~SoundReader();
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    const AudioFormat& format() const { return format_; }
    const std::string& path() const { return path_; }

    // Reads up to `frames` interleaved frames; returns how many were read
    // (0 at the end of the file). A file that cannot be read on (damaged,
    // cut short) ends there: readError() then says why.
    int64_t read(float* interleaved, int64_t frames);
    const std::string& readError() const { return readError_; }

    // False for a pipe: it reads on, and goes back only within the start
    // it was asked to keep.
    bool seekable() const { return seekable_; }
    // For a reader that is not seekable, at its start: the first `frames`
    // frames read are kept in memory for seek() to go back among.
    void keepStart(int64_t frames);

    // To frame `frame`, from which the next read starts.
    void seek(int64_t frame);
    // To frame 0, also after a read error (which some decoders cannot
    // seek back from: the file is then opened again).
    void rewind();

private:
    struct File;
    void open();
    int64_t readFile(float* interleaved, int64_t frames);
    int64_t keptFrames() const;

    std::string path_;
    std::unique_ptr<File> file_;
    AudioFormat format_;
    std::string readError_;
    bool seekable_ = true;
    // Not seekable: the start kept, how much of it may be, where reading
    // is, and how far into the stream it has read.
    std::vector<float> kept_;
    int64_t keepLimit_ = 0;
    int64_t position_ = 0;
    int64_t streamFrames_ = 0;
};

inline constexpr double HIGHEST_QUALITY = 10.0;

struct WriteOptions {
    bool dither = true;  // on 16-bit samples
    // An RF64 file that ends up within 4 GB is closed as a plain WAV file.
    bool wavWhenSmall = false;
    // Lossy encoders: a variable bit rate of this quality (0 to HIGHEST_QUALITY), or a
    // constant bit rate in kbit/s; neither: the encoder's default.
    std::optional<double> quality;
    std::optional<int> bitrateKbps;
    // Where the bytes go, for the message of a write that fails, when that
    // is not the output itself (the temporary file of standard output).
    std::string writtenAt;
};

// 16- and 24-bit files get their integers from a SampleQuantizer (16-bit
// with dither unless turned off); other integer formats are held at full
// scale and converted by libsndfile; float and compressed formats take the
// values as they are.
class SoundWriter {
public:
    // Writes into the already created, empty file `fd` (taken over and
    // closed); `shownPath` is the name errors report.
    SoundWriter(int fd, const std::string& shownPath, const AudioFormat& format,
                const WriteOptions& options = {});
    ~SoundWriter();
    SoundWriter(const SoundWriter&) = delete;
    SoundWriter& operator=(const SoundWriter&) = delete;

    void write(const float* interleaved, int64_t frames);

    // The samples of the last write as the file holds them: rounded and
    // held at full scale for integer formats.
    const std::vector<float>& lastWritten() const;

    // Samples held at full scale so far (integer formats only).
    int64_t clippedSamples() const;

    // Flushes and closes; reports a failed write.
    void close();

private:
    struct File;
    std::unique_ptr<File> file_;
};

}  // namespace vambrix::tools
