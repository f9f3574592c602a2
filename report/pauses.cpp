/*
 * Sorts the input's steps into pauses and speech and averages the energy of both, in the input and
 * at the same positions in the output. One pass feeds four EnergyMean sums, and their results and
 * counts become the levels and durations.
 */
#include "report/pauses.h"

#include <algorithm>
#include <cmath>

namespace vambrix::report {
namespace {

constexpr double ABSOLUTE_GATE_LUFS = -70.0;
// The first steps read less than a whole 400 ms window.
constexpr size_t FIRST_WHOLE_WINDOW = 3;

// Mean energy of loudness values, as loudness.
class EnergyMean {
public:
    void add(double lufs) {
        // Digital silence has no energy but still counts as a step: -20 LUFS and -inf together
        // average to about -23 LUFS.
        if (std::isfinite(lufs)) sum_ += std::pow(10.0, lufs / 10.0);
        ++count_;
    }
    double lufs() const {
        if (count_ == 0 || sum_ <= 0.0) return -HUGE_VAL;
        return 10.0 * std::log10(sum_ / static_cast<double>(count_));
    }
    size_t count() const { return count_; }

private:
    double sum_ = 0.0;
    size_t count_ = 0;
};

}  // namespace

std::optional<PauseLevels> pauseLevels(const tools::LoudnessSeries& input,
                                       const tools::LoudnessSeries& output,
                                       double inputIntegratedLufs) {
    if (!std::isfinite(inputIntegratedLufs)) return std::nullopt;
    const double threshold = inputIntegratedLufs - PAUSE_BELOW_LU;
    const size_t steps = std::min(input.momentaryLufs.size(), output.momentaryLufs.size());
    EnergyMean inSpeech, inPause, outSpeech, outPause;
    // As long as the input's series; steps beyond a shorter output stay false.
    std::vector<bool> pauses(input.momentaryLufs.size(), false);
    for (size_t i = FIRST_WHOLE_WINDOW; i < steps; ++i) {
        const double in = input.momentaryLufs[i], out = output.momentaryLufs[i];
        // With an input at -60 LUFS the threshold is -78, and a step at -74 is neither pause nor
        // speech.
        if (in < threshold) {
            pauses[i] = true;
            inPause.add(in);
            outPause.add(out);
        } else if (in > ABSOLUTE_GATE_LUFS) {
            inSpeech.add(in);
            outSpeech.add(out);
        }
    }
    // A missing pause is no failure: its levels are then -inf.
    if (inSpeech.count() == 0) return std::nullopt;
    const double step = input.stepSeconds;
    return PauseLevels{threshold,
                       static_cast<double>(inPause.count()) * step,
                       static_cast<double>(inSpeech.count()) * step,
                       inSpeech.lufs(),
                       inPause.lufs(),
                       outSpeech.lufs(),
                       outPause.lufs(),
                       std::move(pauses)};
}

}  // namespace vambrix::report
