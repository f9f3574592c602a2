// The stages after the engine, at the output's own rate and in the file's
// channels, in their order: the loudness target's gain, then the true-peak
// ceiling. Each is left out when not asked for; without both, frames pass
// untouched. The ceiling's delay is taken off (as the engine's is), so
// frame n out is frame n in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "after_engine/loudness_target.h"
#include "after_engine/true_peak_ceiling.h"

namespace vambrix::tools {

// The length of a step of the ceiling's series at `sampleRate`, in seconds.
double ceilingStepSeconds(int sampleRate);

class OutputStages {
public:
    // With `ceilingReduction` (and a ceiling), the most the ceiling took
    // off each step of about 100 ms of the output is appended to it, in dB
    // (0 where it did not act); only whole steps.
    OutputStages(int channels, int sampleRate, std::optional<double> gainDb,
                 std::optional<double> ceilingDbtp,
                 std::vector<float>* ceilingReduction = nullptr);

    // Interleaved frames in; what is ready is appended to `out`.
    void push(const float* in, size_t frames, std::vector<float>& out);
    // The end of the stream: the last frames out.
    void finish(std::vector<float>& out);

    // The most the ceiling took off, in dB (0: it never acted, or there is
    // no ceiling).
    double ceilingReductionDb() const;

private:
    // Frames through the ceiling, if there is one, dropping its delay.
    void limit(const float* in, size_t frames, std::vector<float>& out);
    // The same, cut where the ceiling's steps end.
    void limitTraced(const float* in, size_t frames, std::vector<float>& out);

    int channels_;
    std::optional<TargetGain> gain_;
    std::optional<TruePeakCeiling> ceiling_;
    int64_t framesToDrop_ = 0;
    std::vector<float> gained_;
    std::vector<float>* reduction_ = nullptr;
    int64_t stepFrames_ = 0;
    int64_t stepDone_ = 0;
};

}  // namespace vambrix::tools
