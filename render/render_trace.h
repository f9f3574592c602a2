// What a render records over time, for a report of it: the collector a
// render fills when its job points to one. Every series has one value per
// step of about 100 ms (its own stepSeconds), the value of step i read at
// the end of it, (i + 1) * stepSeconds after the start of the output;
// only whole steps are kept.
#pragma once

#include <vector>

#include "render/engine_trace.h"
#include "metering/loudness.h"

namespace vambrix::tools {

struct RenderTrace {
    // Of the input as read (its loudness only) and of the output as
    // written, with its true peak (a lossy output as decoded).
    LoudnessSeries input;
    LoudnessSeries output;
    // The most the true-peak ceiling took off in each step, in dB (empty
    // without a ceiling).
    double ceilingStepSeconds = 0.0;
    std::vector<float> ceilingReductionDb;
    EngineSeries engine;
};

}  // namespace vambrix::tools
