/*
 * Runs rendered frames through an optional gain and then an optional ceiling, appending the result
 * to the caller's vector. Every path ends in limit(), which takes the ceiling's delay off the
 * front; finish() feeds in as much silence to bring the held-back tail out. When a reduction
 * series is wanted, limitTraced() cuts the input so that each reading of the ceiling's lowest gain
 * covers exactly one step.
 */
#include "after_engine/stage_chain.h"

#include <algorithm>
#include <cmath>

#include "engine/units.h"

namespace vambrix::tools {
namespace {

constexpr double STEP_SECONDS = 0.1;

int64_t stepFrames(int sampleRate) {
    // At least one frame, or limitTraced() would take empty parts and loop forever. At 11025 Hz,
    // 1102.5 rounds to 1103 frames, so a step lasts slightly over 0.1 s.
    return std::max(1L, std::lround(STEP_SECONDS * sampleRate));
}

}  // namespace

double ceilingStepSeconds(int sampleRate) {
    return static_cast<double>(stepFrames(sampleRate)) / sampleRate;
}

OutputStages::OutputStages(int channels, int sampleRate, std::optional<double> gainDb,
                           std::optional<double> ceilingDbtp,
                           std::vector<float>* ceilingReduction)
    : channels_(channels) {
    if (gainDb) gain_.emplace(*gainDb);
    if (ceilingDbtp) {
        ceiling_.emplace(channels, sampleRate, *ceilingDbtp);
        framesToDrop_ = ceiling_->latency();
        // Set only along with a ceiling, so limitTraced() may use ceiling_ unchecked.
        reduction_ = ceilingReduction;
        stepFrames_ = stepFrames(sampleRate);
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
    if (reduction_ != nullptr) limitTraced(in, frames, out);
    else limit(in, frames, out);
}

void OutputStages::finish(std::vector<float>& out) {
    // With a latency of L, N frames pushed plus L of silence, less the L dropped, leave N. Call it
    // once, after the last push(): a second call would append L extra frames.
    if (!ceiling_) return;
    // Silence through the gain is silence.
    const std::vector<float> silence(static_cast<size_t>(ceiling_->latency() * channels_));
    const auto frames = static_cast<size_t>(ceiling_->latency());
    if (reduction_ != nullptr) limitTraced(silence.data(), frames, out);
    else limit(silence.data(), frames, out);
}

void OutputStages::limitTraced(const float* in, size_t frames, std::vector<float>& out) {
    const auto channels = static_cast<size_t>(channels_);
    while (frames > 0) {
        // The ceiling's delay first, whose gains went to the silence
        // before the first frame; then up to each step's end.
        const bool delay = framesToDrop_ > 0;
        // With 100 frames to drop and steps of 4410, a push of 5000 is cut into 100, 4410 and 490;
        // the 490 stay counted in stepDone_ for the next push.
        const int64_t room = delay ? framesToDrop_ : stepFrames_ - stepDone_;
        const auto part = static_cast<size_t>(std::min(static_cast<int64_t>(frames), room));
        limit(in, part, out);
        in += part * channels;
        frames -= part;
        if (delay) {
            // Read only to reset it, so the first step starts afresh.
            if (framesToDrop_ == 0) ceiling_->takeLowestGain();
            continue;
        }
        stepDone_ += static_cast<int64_t>(part);
        if (stepDone_ < stepFrames_) continue;
        const double reductionDb = reductionDecibels(ceiling_->takeLowestGain());
        reduction_->push_back(static_cast<float>(std::max(0.0, reductionDb)));
        stepDone_ = 0;
    }
}

void OutputStages::limit(const float* in, size_t frames, std::vector<float>& out) {
    const auto channels = static_cast<size_t>(channels_);
    if (!ceiling_) {
        out.insert(out.end(), in, in + frames * channels);
        return;
    }
    const size_t first = out.size();
    // This may move the vector's storage, so `in` must not point into `out`.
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
    // Covers the whole stream: takeLowestGain() leaves this minimum alone.
    return reductionDecibels(ceiling_->lowestGain());
}

}  // namespace vambrix::tools
