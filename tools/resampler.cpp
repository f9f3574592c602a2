/*
 * Wraps one soxr converter. process and flush both go through convert, which enlarges the caller's
 * vector, lets soxr write straight into it and trims what was not filled. Call flush once, after
 * the last process. A soxr error becomes a runtime_error.
 */
#include "tools/resampler.h"

#include <stdexcept>
#include <string>

#include <soxr.h>

namespace vambrix::tools {
namespace {

// Room for the frames one call can produce beyond in * ratio.
constexpr size_t OUTPUT_MARGIN_FRAMES = 1024;

}  // namespace

struct Resampler::Converter {
    // Held by a unique_ptr member, so it is released even when the constructor throws.
    soxr_t soxr = nullptr;
    ~Converter() { soxr_delete(soxr); }
};

Resampler::Resampler(double fromRate, double toRate, int channels, ResamplerQuality quality)
    : converter_(std::make_unique<Converter>()), channels_(channels), ratio_(toRate / fromRate) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t spec =
        soxr_quality_spec(quality == ResamplerQuality::VeryHigh ? SOXR_VHQ : SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    converter_->soxr = soxr_create(fromRate, toRate, static_cast<unsigned>(channels), &error, &io,
                                   &spec, nullptr);
    if (error != nullptr) throw std::runtime_error(std::string("resampler: ") + error);
}

// Defaulted here, where Converter is a complete type, as unique_ptr needs to delete it.
Resampler::~Resampler() = default;

size_t Resampler::convert(const float* in, size_t frames, size_t* used, std::vector<float>& out) {
    // 4096 frames from 48000 to 44100 Hz give 3763 + 1024 = 4787 frames of room.
    const size_t room =
        static_cast<size_t>(static_cast<double>(frames) * ratio_) + OUTPUT_MARGIN_FRAMES;
    const size_t start = out.size();
    out.resize(start + room * static_cast<size_t>(channels_));
    size_t produced = 0;
    const soxr_error_t error =
        soxr_process(converter_->soxr, in, frames, used, out.data() + start, room, &produced);
    // Trimmed before the error is thrown, so no unfilled samples stay in the vector.
    out.resize(start + produced * static_cast<size_t>(channels_));
    if (error != nullptr) throw std::runtime_error(std::string("resampler: ") + error);
    return produced;
}

void Resampler::process(const float* interleaved, size_t frames, std::vector<float>& out) {
    // soxr may take fewer frames than offered; the rest is offered again.
    while (frames > 0) {
        size_t used = 0;
        convert(interleaved, frames, &used, out);
        interleaved += used * static_cast<size_t>(channels_);
        frames -= used;
    }
}

void Resampler::flush(std::vector<float>& out) {
    // A null input tells soxr that the input has ended; a call that yields nothing means it is
    // drained.
    while (convert(nullptr, 0, nullptr, out) > 0) {
    }
}

}  // namespace vambrix::tools
