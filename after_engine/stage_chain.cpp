#include "after_engine/stage_chain.h"

#include <algorithm>
#include <cmath>

#include "engine/units.h"

namespace vambrix::tools {

OutputStages::OutputStages(int channels, int sampleRate, std::optional<double> gainDb,
                           std::optional<double> ceilingDbtp)
    : channels_(channels) {
    if (gainDb) gain_.emplace(*gainDb);
    if (ceilingDbtp) {
        ceiling_.emplace(channels, sampleRate, *ceilingDbtp);
        framesToDrop_ = ceiling_->latency();
    }
}

void OutputStages::push(const float* in, size_t frames, std::vector<float>& out) {
    const auto channels = static_cast<size_t>(channels_);
    if (gain_) {
        gained_.resize(frames * channels);
        for (size_t i = 0; i < frames; ++i)
            gain_->step(in + i * channels, &gained_[i * channels], channels_);
        in = gained_.data();
    }
    limit(in, frames, out);
}

void OutputStages::finish(std::vector<float>& out) {
    if (!ceiling_) return;
    // Silence through the gain is silence.
    const std::vector<float> silence(static_cast<size_t>(ceiling_->latency() * channels_));
    limit(silence.data(), static_cast<size_t>(ceiling_->latency()), out);
}

void OutputStages::limit(const float* in, size_t frames, std::vector<float>& out) {
    const auto channels = static_cast<size_t>(channels_);
    if (!ceiling_) {
        out.insert(out.end(), in, in + frames * channels);
        return;
    }
    const size_t first = out.size();
    out.resize(first + frames * channels);
    ceiling_->process(in, out.data() + first, frames);
    if (framesToDrop_ > 0) {
        const auto dropped =
            static_cast<size_t>(std::min(framesToDrop_, static_cast<int64_t>(frames)));
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(first),
                  out.begin() + static_cast<std::ptrdiff_t>(first + dropped * channels));
        framesToDrop_ -= static_cast<int64_t>(dropped);
    }
}

double OutputStages::ceilingReductionDb() const {
    if (!ceiling_) return 0.0;
    return reductionDecibels(ceiling_->lowestGain());
}

}  // namespace vambrix::tools
