#include "lv2/knob_ports.h"

#include <cmath>

namespace vambrix::lv2 {

float knobValueOfPort(int32_t knob, float portValue) {
    return knobs::knobFromField(knob, knobs::fieldFromUnit(knob, static_cast<double>(portValue)));
}

void KnobPorts::follow(EngineState& state) {
    for (uint32_t knob = 0; knob < KNOB_COUNT; ++knob) {
        if (ports_[knob] == nullptr) continue;
        const float value = *ports_[knob];
        if (!std::isfinite(value)) continue;
        const int32_t index = static_cast<int32_t>(knob);
        if (started_ && value != seen_[knob])
            knobs::writeHostParameter(state, index, knobValueOfPort(index, value));
        seen_[knob] = value;
    }
    started_ = true;
}

}  // namespace vambrix::lv2
