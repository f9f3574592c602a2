/*
 * Samples the engine's gains at even steps of its output and stores them as decibel series. Each
 * look lowers the running minimums, and every tenth look turns them into one value per series and
 * starts them afresh. A step left unfinished when the output ends adds no value.
 */
#include "render/engine_trace.h"

#include <algorithm>
#include <cmath>

#include "engine/units.h"

namespace vambrix::tools {
namespace {

constexpr double LOOK_SECONDS = 0.01;
constexpr int LOOKS_PER_STEP = 10;

float decibels(double gain) { return static_cast<float>(decibelsFromGain(gain)); }

// A gain below 1 as the decibels it takes off (0 for none).
float reductionDb(double gain) {
    // A gain of 0.5 gives about 6.02 dB.
    return gain >= 1.0 ? 0.0f : -decibels(gain);
}

}  // namespace

EngineTrace::EngineTrace(EngineSeries& series, int engineRate)
    : series_(series), lookFrames_(std::max(1L, std::lround(LOOK_SECONDS * engineRate))) {
    series_ = EngineSeries{};
    // Taken from the rounded look length, so that the time axis stays true: at 22050 Hz a look is
    // 221 frames and a step about 0.1002 s.
    series_.stepSeconds = static_cast<double>(lookFrames_ * LOOKS_PER_STEP) / engineRate;
    // 1 means no reduction. The arrays begin at 0, and a minimum that started there could never
    // show a real gain.
    lowestCompressor_.fill(1.0);
    lowestLimiter_.fill(1.0);
}

void EngineTrace::advance(int64_t frames, const EngineState& state) {
    sinceLook_ += frames;
    if (sinceLook_ < lookFrames_) return;
    // Set to 0 with no remainder kept, which is right only because callers never advance past a
    // look.
    sinceLook_ = 0;
    const EngineView view = engineView(state);
    for (int b = 0; b < TRACED_BANDS; ++b) {
        lowestCompressor_[b] = std::min(lowestCompressor_[b], view.compressorGain[b]);
        lowestLimiter_[b] = std::min(lowestLimiter_[b], view.limiterGain[b]);
    }
    lowestFinal_ = std::min(lowestFinal_, view.finalLimiterGain);
    if (++looksInStep_ < LOOKS_PER_STEP) return;
    looksInStep_ = 0;
    series_.agcGainDb.push_back(decibels(view.agcGain));
    for (int b = 0; b < TRACED_BANDS; ++b) {
        series_.compressorReductionDb[b].push_back(reductionDb(lowestCompressor_[b]));
        series_.limiterReductionDb[b].push_back(reductionDb(lowestLimiter_[b]));
    }
    series_.finalLimiterReductionDb.push_back(reductionDb(lowestFinal_));
    lowestCompressor_.fill(1.0);
    lowestLimiter_.fill(1.0);
    lowestFinal_ = 1.0;
}

}  // namespace vambrix::tools
