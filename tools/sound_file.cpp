/*
 * Reads and writes audio files through libsndfile as interleaved floats, turning its failures into
 * ToolErrors that name the file. The writer picks a path by sample format: 16 and 24 bits go
 * through its own quantizer, formats that hold overs pass unchanged, and the remaining ones are
 * clipped first. Each path leaves in written_ the float value of what it sent to the file, and the
 * clipping paths add to the clipped count. Call close to learn whether the end of the file was
 * written; the destructor closes silently.
 */
#include "tools/sound_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "tools/tool_error.h"

namespace vambrix::tools {
namespace {

// Why a file that libsndfile refused cannot be read, in the user's terms.
std::string openFailureReason(const std::string& path) {
    // With an error code status does not throw, so a path that cannot be looked up still ends in
    // one of these messages.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return "no such file";
    if (std::filesystem::is_directory(status)) return "is a folder, not an audio file";
    // With no file open, sf_strerror(nullptr) describes the last failed open.
    return std::string("not a readable audio file (") + sf_strerror(nullptr) + ")";
}

constexpr float FULL_SCALE = 1.0f;
// Brings a sample back to the float range: 16384 becomes 0.5.
constexpr double INT16_SCALE = 1.0 / 32768.0;
constexpr double INT32_SCALE = 1.0 / 2147483648.0;  // 24 bits in the upper bits

// Float and compressed samples keep values beyond full scale.
bool holdsOvers(int subtype) {
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE ||
           subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS;
}

}  // namespace

SoundReader::SoundReader(const std::string& path) : path_(path) {
    // libsndfile wants the struct zeroed before it opens a file for reading.
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (file_ == nullptr) throw ToolError(path, openFailureReason(path));
    format_ = {info.samplerate, info.channels, info.format, info.frames};
}

SoundReader::~SoundReader() {
    if (file_ != nullptr) sf_close(file_);
}

// Returns fewer frames than asked for near the end, and 0 at the end.
int64_t SoundReader::read(float* interleaved, int64_t frames) {
    const sf_count_t got = sf_readf_float(file_, interleaved, frames);
    // A count of zero is both the end of the file and a possible failure; the error state tells
    // them apart.
    if (got < 0 || (got == 0 && sf_error(file_) != SF_ERR_NO_ERROR))
        throw ToolError(path_, std::string("read failed (") + sf_strerror(file_) + ")");
    return got;
}

void SoundReader::seek(int64_t frame) {
    // sf_seek returns the new position, or -1 on failure, so anything but the wanted frame is an
    // error.
    if (sf_seek(file_, frame, SEEK_SET) != frame)
        throw ToolError(path_,
                        std::string("cannot go to frame ") + std::to_string(frame) + " (" +
                            sf_strerror(file_) + ")");
}

SoundWriter::SoundWriter(int fd, const std::string& shownPath, const AudioFormat& format,
                         bool dither)
    : shownPath_(shownPath),
      channels_(format.channels),
      subtype_(format.fileFormat & SF_FORMAT_SUBMASK),
      quantizer_(dither) {
    SF_INFO info{};
    info.samplerate = format.sampleRate;
    info.channels = format.channels;
    info.format = format.fileFormat;
    // libsndfile does not own the descriptor yet, so this refusal has to close it here.
    if (sf_format_check(&info) == 0) {
        ::close(fd);
        throw ToolError(shownPath,
                        "this container cannot hold these samples at this rate (choose "
                        "another with --format or --bits)",
                        EXIT_REFUSED);
    }
    // Taken over: libsndfile closes the descriptor, also when it fails.
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (file_ == nullptr) {
        throw ToolError(shownPath,
                        std::string("cannot write audio (") + sf_strerror(nullptr) + ")");
    }
    // Values beyond full scale are held at full scale in integer formats,
    // never wrapped around.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

SoundWriter::~SoundWriter() {
    if (file_ != nullptr) sf_close(file_);
}

void SoundWriter::write(const float* interleaved, int64_t frames) {
    const auto count = static_cast<size_t>(frames * channels_);
    // Sized before the branch, because the helpers take their sample count from written_.
    written_.resize(count);
    if (subtype_ == SF_FORMAT_PCM_16) writeInt16(interleaved, frames);
    else if (subtype_ == SF_FORMAT_PCM_24) writeInt24(interleaved, frames);
    else if (holdsOvers(subtype_)) writeAsGiven(interleaved, frames);
    else writeClipped(interleaved, frames);
}

void SoundWriter::writeInt16(const float* interleaved, int64_t frames) {
    const size_t count = written_.size();
    int16Buffer_.resize(count);
    // The quantizer reports how many samples it had to hold at full scale.
    clippedSamples_ += quantizer_.toInt16(interleaved, count, int16Buffer_.data());
    // Computed from the integers, so that written_ includes the rounding and any dither.
    for (size_t i = 0; i < count; ++i)
        written_[i] = static_cast<float>(int16Buffer_[i] * INT16_SCALE);
    checkWritten(sf_writef_short(file_, int16Buffer_.data(), frames), frames);
}

void SoundWriter::writeInt24(const float* interleaved, int64_t frames) {
    const size_t count = written_.size();
    // sf_writef_int takes 32-bit samples and a 24-bit file keeps the upper 24 bits, hence the
    // larger scale.
    int32Buffer_.resize(count);
    clippedSamples_ += quantizer_.toInt24(interleaved, count, int32Buffer_.data());
    for (size_t i = 0; i < count; ++i)
        written_[i] = static_cast<float>(int32Buffer_[i] * INT32_SCALE);
    checkWritten(sf_writef_int(file_, int32Buffer_.data(), frames), frames);
}

void SoundWriter::writeAsGiven(const float* interleaved, int64_t frames) {
    // Values beyond full scale stay as they are here and do not count as clipped.
    std::copy(interleaved, interleaved + written_.size(), written_.begin());
    checkWritten(sf_writef_float(file_, interleaved, frames), frames);
}

// Other integer samples from libsndfile, which holds them at full scale.
void SoundWriter::writeClipped(const float* interleaved, int64_t frames) {
    for (size_t i = 0; i < written_.size(); ++i) {
        // Clipped here rather than left to libsndfile, so the samples can be counted: 1.2 becomes
        // 1.0 and counts, exactly 1.0 does not.
        written_[i] = std::clamp(interleaved[i], -FULL_SCALE, FULL_SCALE);
        if (written_[i] != interleaved[i]) ++clippedSamples_;
    }
    checkWritten(sf_writef_float(file_, written_.data(), frames), frames);
}

// A short count means the write failed, for example on a full disk.
void SoundWriter::checkWritten(sf_count_t written, int64_t frames) const {
    if (written != frames)
        throw ToolError(shownPath_, std::string("write failed (") + sf_strerror(file_) + ")");
}

void SoundWriter::close() {
    // Asks for the data to be put on disk before the file is closed.
    sf_write_sync(file_);
    const int status = sf_close(file_);
    // Cleared before the throw, so the destructor does not close the file a second time.
    file_ = nullptr;
    if (status != 0) throw ToolError(shownPath_, "write failed while closing the file");
}

}  // namespace vambrix::tools
