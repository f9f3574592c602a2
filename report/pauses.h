// The pauses of speech and how loud they are against the speech, in the
// input and in the output: what a leveller must not do is lift the breaths
// and the room between the words up to the voice.
//
// The pauses are found on the input alone: a step of its momentary
// loudness (the 400 ms up to it, read every 100 ms) is a pause when it
// lies more than PAUSE_BELOW_LU under the input's integrated loudness, and
// speech otherwise (above the absolute gate of -70 LUFS). The same steps
// are then read in the output. A level is the mean of its steps' energy,
// as LUFS.
#pragma once

#include <optional>
#include <vector>

#include "metering/loudness.h"

namespace vambrix::report {

inline constexpr double PAUSE_BELOW_LU = 18.0;

struct PauseLevels {
    double thresholdLufs;  // of the input's momentary loudness
    double pauseSeconds;
    double speechSeconds;
    double inputSpeechLufs;
    double inputPauseLufs;  // -inf: the pauses are digital silence
    double outputSpeechLufs;
    double outputPauseLufs;
    // Whether each step (of the input's series) is a pause.
    std::vector<bool> pauseSteps;
};

// None when the input's loudness is not finite or there is no speech.
std::optional<PauseLevels> pauseLevels(const tools::LoudnessSeries& input,
                                       const tools::LoudnessSeries& output,
                                       double inputIntegratedLufs);

}  // namespace vambrix::report
