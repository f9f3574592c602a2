#include "audio_io/resampler.h"

#include <stdexcept>
#include <string>

#include <soxr.h>

namespace vambrix::tools {
namespace {

// The most frames handed over at once: a bound on memory whatever the
// ratio (from 1 Hz, one input frame is 44100 output frames).
constexpr size_t PIECE_FRAMES = 65536;

}  // namespace

struct Resampler::Converter {
    soxr_t soxr = nullptr;
    ~Converter() { soxr_delete(soxr); }
};

Resampler::Resampler(double fromRate, double toRate, int channels, ResamplerQuality quality)
    : converter_(std::make_unique<Converter>()),
      channels_(channels),
      piece_(PIECE_FRAMES * static_cast<size_t>(channels)) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t spec =
        soxr_quality_spec(quality == ResamplerQuality::VeryHigh ? SOXR_VHQ : SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    converter_->soxr = soxr_create(fromRate, toRate, static_cast<unsigned>(channels), &error, &io,
                                   &spec, nullptr);
    if (error != nullptr) throw std::runtime_error(std::string("resampler: ") + error);
}

Resampler::~Resampler() = default;

size_t Resampler::convert(const float* in, size_t frames, size_t* used) {
    size_t produced = 0;
    const soxr_error_t error =
        soxr_process(converter_->soxr, in, frames, used, piece_.data(), PIECE_FRAMES, &produced);
    if (error != nullptr) throw std::runtime_error(std::string("resampler: ") + error);
    return produced;
}

// soxr takes in the input it is given but converts only as much as there
// is room for: what it holds back is fetched until a piece comes out
// short. A null input would tell soxr that the input has ended.
void Resampler::process(const float* interleaved, size_t frames, const Take& take) {
    if (frames == 0) return;
    for (;;) {
        size_t used = 0;
        const size_t produced = convert(interleaved, frames, &used);
        if (produced > 0) take(piece_.data(), produced);
        interleaved += used * static_cast<size_t>(channels_);
        frames -= used;
        if (frames == 0 && produced < PIECE_FRAMES) return;
    }
}

void Resampler::flush(const Take& take) {
    while (const size_t produced = convert(nullptr, 0, nullptr)) take(piece_.data(), produced);
}

}  // namespace vambrix::tools
