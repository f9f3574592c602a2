// The engine's gains over time, as its output leaves it: one value per
// step of about 100 ms of the output, the engine looked at every 10 ms of
// it through its read-only view. The AGC gain is the one at the step's
// end; the reductions are the most each gain took off within the step.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/engine.h"

namespace vambrix::tools {

inline constexpr int TRACED_BANDS = BANDS;

struct EngineSeries {
    double stepSeconds = 0.0;
    std::vector<float> agcGainDb;
    std::array<std::vector<float>, TRACED_BANDS> compressorReductionDb;
    std::array<std::vector<float>, TRACED_BANDS> limiterReductionDb;
    std::vector<float> finalLimiterReductionDb;
};

class EngineTrace {
public:
    // Empties `series`, which must outlive the trace.
    EngineTrace(EngineSeries& series, int engineRate);

    // Output frames until the engine is to be looked at next (at least 1).
    int64_t framesToNextLook() const { return lookFrames_ - sinceLook_; }
    // `frames` more frames of the output have left the engine, never past
    // the next look; `state` is the engine after them.
    void advance(int64_t frames, const EngineState& state);

private:
    EngineSeries& series_;
    int64_t lookFrames_;
    int64_t sinceLook_ = 0;
    int looksInStep_ = 0;
    std::array<double, TRACED_BANDS> lowestCompressor_{};
    std::array<double, TRACED_BANDS> lowestLimiter_{};
    double lowestFinal_ = 1.0;
};

}  // namespace vambrix::tools
