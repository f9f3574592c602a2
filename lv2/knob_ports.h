// The 29 knob ports. A knob is applied to the engine when its port's value
// changes from one block to the next, as a VST knob move is; the values a
// host sets before the first block are the starting position and are not
// applied, so that a fresh instance follows the settings file.
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine_state.h"
#include "lv2/lv2_ports.h"

namespace vambrix::lv2 {

// The knob value in the VST's 0..1 for a port value in the knob's unit.
float knobValueOfPort(int32_t knob, float portValue);

class KnobPorts {
public:
    void connect(uint32_t knob, const float* port) { ports_[knob] = port; }

    // Before each block. A port that is not connected, or holds a value
    // that is not a finite number, is left out.
    void follow(EngineState& state);

private:
    std::array<const float*, KNOB_COUNT> ports_{};
    std::array<float, KNOB_COUNT> seen_{};
    bool started_ = false;
};

}  // namespace vambrix::lv2
