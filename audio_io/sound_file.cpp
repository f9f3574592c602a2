#include "audio_io/sound_file.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio_io/open_length_wav.h"
#include "audio_io/sample_quantizer.h"
#include "audio_io/stated_length.h"
#include "base/tool_error.h"

namespace vambrix::tools {
namespace {

// libsndfile keeps the reason of a failed open in one variable for the
// whole process, which any other open sets again: files opened on several
// threads at once take turns, each reading its own reason before the next.
struct Opened {
    SNDFILE* handle;
    std::string failure;  // libsndfile's reason when handle is null
};

template <class Open>
Opened openInTurn(Open&& open) {
    static std::mutex turn;
    const std::lock_guard<std::mutex> guard(turn);
    SNDFILE* handle = open();
    return {handle, handle == nullptr ? sf_strerror(nullptr) : ""};
}

// Why a file that libsndfile refused cannot be read, in the user's terms.
std::string openFailureReason(const std::string& path, const std::string& libraryReason) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return "no such file";
    if (std::filesystem::is_directory(status)) return "is a folder, not an audio file";
    return "not a readable audio file (" + libraryReason + ")";
}

// Takes the header's bytes out of the pipe, so that the samples follow.
bool skipBytes(int fd, size_t count) {
    unsigned char piece[4096];
    while (count > 0) {
        const ssize_t got = ::read(fd, piece, std::min(count, sizeof piece));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        count -= static_cast<size_t>(got);
    }
    return true;
}

// A WAV stream whose length is left open, its header taken: libsndfile
// reads the samples that follow as headerless data, to the end of the
// stream at any length (through its WAV reader it would stop at the 4 GiB
// the header's length field can hold).
SNDFILE* openSamplesAfterHeader(const OpenLengthWav& wav, SF_INFO& info) {
    if (!skipBytes(STDIN_FILENO, wav.headerBytes)) return nullptr;
    info = {};
    info.samplerate = wav.sampleRate;
    info.channels = wav.channels;
    info.format = SF_FORMAT_RAW | wav.subtype | SF_ENDIAN_LITTLE;
    SNDFILE* handle = sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE);
    // Known for what it is: the container the stream came in.
    info.format = SF_FORMAT_WAV | wav.subtype;
    return handle;
}

constexpr float FULL_SCALE = 1.0f;
constexpr double INT16_SCALE = 1.0 / 32768.0;
constexpr double INT32_SCALE = 1.0 / 2147483648.0;  // 24 bits in the upper bits

// Float and compressed samples keep values beyond full scale.
bool holdsOvers(int subtype) {
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE ||
           subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS ||
           subtype == SF_FORMAT_MPEG_LAYER_III;
}

// The constant bit rates libsndfile's encoders span: its compression
// level 1 gives the lowest, 0 the highest, and those between lie on the
// line from one to the other. MP3's depend on the MPEG version the rate
// belongs to; Opus's are per channel.
struct BitrateSpan {
    int lowestKbps;
    int highestKbps;
};

constexpr int MPEG1_LOWEST_RATE = 32000;
constexpr int MPEG2_LOWEST_RATE = 16000;

BitrateSpan bitrateSpan(const AudioFormat& format) {
    if ((format.fileFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS)
        return {6 * format.channels, 256 * format.channels};
    if (format.sampleRate >= MPEG1_LOWEST_RATE) return {32, 320};
    if (format.sampleRate >= MPEG2_LOWEST_RATE) return {8, 160};
    return {8, 64};
}

void setEncoder(SNDFILE* file, const AudioFormat& format, const WriteOptions& options,
                const std::string& shownPath) {
    if (options.bitrateKbps) {
        const BitrateSpan span = bitrateSpan(format);
        const int kbps = *options.bitrateKbps;
        if (kbps < span.lowestKbps || kbps > span.highestKbps)
            throw ToolError(shownPath,
                            "--bitrate " + std::to_string(kbps) + " is outside what this encoder "
                            "takes here (" + std::to_string(span.lowestKbps) + " to " +
                                std::to_string(span.highestKbps) + " kbit/s)",
                            EXIT_REFUSED);
        int mode = SF_BITRATE_MODE_CONSTANT;
        double level = static_cast<double>(span.highestKbps - kbps) /
                       static_cast<double>(span.highestKbps - span.lowestKbps);
        sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    } else if (options.quality) {
        int mode = SF_BITRATE_MODE_VARIABLE;
        double quality = *options.quality / HIGHEST_QUALITY;
        if ((format.fileFormat & SF_FORMAT_SUBMASK) != SF_FORMAT_VORBIS)
            sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
}

}  // namespace

struct SoundReader::File {
    SNDFILE* handle = nullptr;
    ~File() {
        if (handle != nullptr) sf_close(handle);
    }
};

SoundReader::SoundReader(const std::string& path) : path_(path) { open(); }

void SoundReader::open() {
    file_ = std::make_unique<File>();
    SF_INFO info{};
    if (path_ == STANDARD_STREAM) {
        struct stat status {};
        seekable_ = fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode);
        const std::optional<OpenLengthWav> openLength = peekOpenLengthWav(STDIN_FILENO);
        const Opened opened = openInTurn([&] {
            return openLength ? openSamplesAfterHeader(*openLength, info)
                              : sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE);
        });
        file_->handle = opened.handle;
        if (file_->handle == nullptr)
            throw ToolError(path_, "standard input is not audio libsndfile reads from a stream (" +
                                       opened.failure + ")");
    } else {
        const Opened opened = openInTurn([&] { return sf_open(path_.c_str(), SFM_READ, &info); });
        file_->handle = opened.handle;
        if (file_->handle == nullptr) throw ToolError(path_, openFailureReason(path_, opened.failure));
    }
    format_ = {info.samplerate, info.channels, info.format, std::nullopt};
    // libsndfile gives the largest count for a length the header leaves
    // open; a stream's header may give any.
    if (info.frames != SF_COUNT_MAX && seekable_) format_.frames = info.frames;
    // libsndfile counts what a cut-short file of these kinds holds, not
    // what its header states.
    if (seekable_ && path_ != STANDARD_STREAM)
        if (const std::optional<int64_t> stated = statedFrames(path_, info.format, info.channels))
            format_.frames = stated;
    readError_.clear();
}

SoundReader::~SoundReader() = default;

int64_t SoundReader::keptFrames() const {
    return std::ssize(kept_) / std::max(1, format_.channels);
}

void SoundReader::keepStart(int64_t frames) {
    if (!seekable_ && streamFrames_ == 0) keepLimit_ = frames;
}

int64_t SoundReader::read(float* interleaved, int64_t frames) {
    if (seekable_) return readFile(interleaved, frames);
    const auto channels = static_cast<size_t>(format_.channels);
    if (position_ < keptFrames()) {
        const int64_t given = std::min(frames, keptFrames() - position_);
        std::copy_n(kept_.begin() + static_cast<std::ptrdiff_t>(position_ * format_.channels),
                    static_cast<size_t>(given) * channels, interleaved);
        position_ += given;
        return given;
    }
    const int64_t got = readFile(interleaved, frames);
    const int64_t keep = std::clamp<int64_t>(keepLimit_ - streamFrames_, 0, got);
    kept_.insert(kept_.end(), interleaved, interleaved + static_cast<size_t>(keep) * channels);
    streamFrames_ += got;
    position_ += got;
    return got;
}

int64_t SoundReader::readFile(float* interleaved, int64_t frames) {
    SNDFILE* handle = file_->handle;
    if (!readError_.empty()) return 0;
    const sf_count_t got = sf_readf_float(handle, interleaved, frames);
    if (got > 0) return got;
    if (sf_error(handle) != SF_ERR_NO_ERROR) {
        const std::string reason = sf_strerror(handle);
        readError_ = reason.empty() ? "read error" : reason;
    }
    return 0;
}

void SoundReader::seek(int64_t frame) {
    if (!seekable_) {
        // Back among the frames kept, while the stream has read no further.
        if (frame > keptFrames() || streamFrames_ != keptFrames())
            throw ToolError(path_, "cannot go back to frame " + std::to_string(frame) +
                                       " of a stream");
        position_ = frame;
        return;
    }
    if (sf_seek(file_->handle, frame, SEEK_SET) != frame)
        throw ToolError(path_,
                        std::string("cannot go to frame ") + std::to_string(frame) + " (" +
                            sf_strerror(file_->handle) + ")");
    readError_.clear();
}

void SoundReader::rewind() {
    if (!seekable_) {
        seek(0);
        return;
    }
    if (sf_seek(file_->handle, 0, SEEK_SET) == 0) {
        readError_.clear();
        return;
    }
    if (readError_.empty()) seek(0);  // says why
    open();
}

struct SoundWriter::File {
    File(const std::string& path, const AudioFormat& format, const WriteOptions& options)
        : shownPath(path),
          writtenAt(options.writtenAt.empty() ? path : options.writtenAt),
          channels(format.channels),
          subtype(format.fileFormat & SF_FORMAT_SUBMASK),
          quantizer(options.dither) {}
    ~File() {
        if (handle != nullptr) sf_close(handle);
    }

    void writeInt16(const float* interleaved, int64_t frames);
    void writeInt24(const float* interleaved, int64_t frames);
    void writeAsGiven(const float* interleaved, int64_t frames);
    void writeClipped(const float* interleaved, int64_t frames);
    void checkWritten(sf_count_t written, int64_t frames) const;

    std::string shownPath;
    std::string writtenAt;
    SNDFILE* handle = nullptr;
    int channels = 0;
    int subtype = 0;
    SampleQuantizer quantizer;
    std::vector<int16_t> int16Buffer;
    std::vector<int32_t> int32Buffer;
    std::vector<float> written;
    int64_t clippedSamples = 0;
};

SoundWriter::SoundWriter(int fd, const std::string& shownPath, const AudioFormat& format,
                         const WriteOptions& options)
    : file_(std::make_unique<File>(shownPath, format, options)) {
    SF_INFO info{};
    info.samplerate = format.sampleRate;
    info.channels = format.channels;
    info.format = format.fileFormat;
    if (sf_format_check(&info) == 0) {
        ::close(fd);
        throw ToolError(shownPath,
                        "this container cannot hold these samples at this rate (choose "
                        "another with --format or --bits)",
                        EXIT_REFUSED);
    }
    // Taken over: libsndfile closes the descriptor, also when it fails.
    const Opened opened = openInTurn([&] { return sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE); });
    file_->handle = opened.handle;
    if (file_->handle == nullptr)
        throw ToolError(shownPath, "cannot write audio (" + opened.failure + ")");
    // Values beyond full scale are held at full scale in integer formats,
    // never wrapped around.
    sf_command(file_->handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (options.wavWhenSmall && (format.fileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        sf_command(file_->handle, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    setEncoder(file_->handle, format, options, shownPath);
}

SoundWriter::~SoundWriter() = default;

const std::vector<float>& SoundWriter::lastWritten() const { return file_->written; }

int64_t SoundWriter::clippedSamples() const { return file_->clippedSamples; }

void SoundWriter::write(const float* interleaved, int64_t frames) {
    File& f = *file_;
    f.written.resize(static_cast<size_t>(frames * f.channels));
    if (f.subtype == SF_FORMAT_PCM_16) f.writeInt16(interleaved, frames);
    else if (f.subtype == SF_FORMAT_PCM_24) f.writeInt24(interleaved, frames);
    else if (holdsOvers(f.subtype)) f.writeAsGiven(interleaved, frames);
    else f.writeClipped(interleaved, frames);
}

void SoundWriter::File::writeInt16(const float* interleaved, int64_t frames) {
    const size_t count = written.size();
    int16Buffer.resize(count);
    clippedSamples += quantizer.toInt16(interleaved, count, int16Buffer.data());
    for (size_t i = 0; i < count; ++i)
        written[i] = static_cast<float>(int16Buffer[i] * INT16_SCALE);
    checkWritten(sf_writef_short(handle, int16Buffer.data(), frames), frames);
}

void SoundWriter::File::writeInt24(const float* interleaved, int64_t frames) {
    const size_t count = written.size();
    int32Buffer.resize(count);
    clippedSamples += quantizer.toInt24(interleaved, count, int32Buffer.data());
    for (size_t i = 0; i < count; ++i)
        written[i] = static_cast<float>(int32Buffer[i] * INT32_SCALE);
    checkWritten(sf_writef_int(handle, int32Buffer.data(), frames), frames);
}

void SoundWriter::File::writeAsGiven(const float* interleaved, int64_t frames) {
    std::copy(interleaved, interleaved + written.size(), written.begin());
    checkWritten(sf_writef_float(handle, interleaved, frames), frames);
}

// Other integer samples from libsndfile, which holds them at full scale.
void SoundWriter::File::writeClipped(const float* interleaved, int64_t frames) {
    for (size_t i = 0; i < written.size(); ++i) {
        written[i] = std::clamp(interleaved[i], -FULL_SCALE, FULL_SCALE);
        if (written[i] != interleaved[i]) ++clippedSamples;
    }
    checkWritten(sf_writef_float(handle, written.data(), frames), frames);
}

void SoundWriter::File::checkWritten(sf_count_t count, int64_t frames) const {
    if (count != frames)
        throw ToolError(writtenAt, std::string("write failed (") + sf_strerror(handle) + ")");
}

void SoundWriter::close() {
    SNDFILE* handle = std::exchange(file_->handle, nullptr);
    sf_write_sync(handle);
    if (sf_close(handle) != 0)
        throw ToolError(file_->writtenAt, "write failed while closing the file");
}

}  // namespace vambrix::tools
