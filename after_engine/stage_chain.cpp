#include "after_engine/stage_chain.h"

#include <cmath>

namespace vambrix::tools {

OutputStages::OutputStages(int channels, int sampleRate, std::optional<double> gainDb,
                           std::optional<double> ceilingDbtp)
    : channels_(channels), frame_(static_cast<size_t>(channels)) {
    if (gainDb) gain_.emplace(*gainDb);
    if (ceilingDbtp) {
        ceiling_.emplace(channels, sampleRate, *ceilingDbtp);
        framesToDrop_ = ceiling_->latency();
    }
}

void OutputStages::push(const float* in, size_t frames, std::vector<float>& out) {
    const auto channels = static_cast<size_t>(channels_);
    if (!gain_ && !ceiling_) {
        out.insert(out.end(), in, in + frames * channels);
        return;
    }
    for (size_t i = 0; i < frames; ++i) {
        const float* frame = in + i * channels;
        if (gain_) {
            gain_->step(frame, frame_.data(), channels_);
            frame = frame_.data();
        }
        limit(frame, out);
    }
}

void OutputStages::finish(std::vector<float>& out) {
    if (!ceiling_) return;
    // Silence through the gain is silence.
    const std::vector<float> silence(static_cast<size_t>(channels_));
    for (int32_t i = 0; i < ceiling_->latency(); ++i) limit(silence.data(), out);
}

void OutputStages::limit(const float* frame, std::vector<float>& out) {
    if (!ceiling_) {
        out.insert(out.end(), frame, frame + channels_);
        return;
    }
    ceiling_->step(frame, frame_.data());
    if (framesToDrop_ > 0) {
        --framesToDrop_;
        return;
    }
    out.insert(out.end(), frame_.begin(), frame_.end());
}

double OutputStages::ceilingReductionDb() const {
    if (!ceiling_) return 0.0;
    return -20.0 * std::log10(ceiling_->lowestGain());
}

}  // namespace vambrix::tools
