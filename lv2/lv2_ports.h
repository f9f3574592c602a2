// The ports of the LV2 plug-in, in index order: stereo audio in and out,
// the 29 knobs of the host parameter table, the latency, and the meters.
#pragma once

#include <cstdint>

#include "engine/band_compressors.h"
#include "knobs/knob_table.h"

namespace vambrix::lv2 {

inline constexpr uint32_t PORT_IN_LEFT = 0;
inline constexpr uint32_t PORT_IN_RIGHT = 1;
inline constexpr uint32_t PORT_OUT_LEFT = 2;
inline constexpr uint32_t PORT_OUT_RIGHT = 3;
inline constexpr uint32_t PORT_FIRST_KNOB = 4;  // knob index k is port PORT_FIRST_KNOB + k
inline constexpr uint32_t KNOB_COUNT = knobs::HOST_PARAMETER_COUNT;
inline constexpr uint32_t PORT_LATENCY = PORT_FIRST_KNOB + KNOB_COUNT;
inline constexpr uint32_t PORT_AGC_GAIN = PORT_LATENCY + 1;          // dB
inline constexpr uint32_t PORT_FIRST_REDUCTION = PORT_AGC_GAIN + 1;  // dB, bands 1 .. 5
inline constexpr uint32_t PORT_COUNT = PORT_FIRST_REDUCTION + BANDS;

// The ranges the meters declare to hosts; the ports themselves carry the
// values as they are.
inline constexpr double AGC_GAIN_METER_DB = 30.0;  // -30 .. +30
inline constexpr double REDUCTION_METER_DB = 40.0;  // 0 .. 40

}  // namespace vambrix::lv2
