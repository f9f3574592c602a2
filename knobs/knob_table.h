// The plug-ins' 29 knobs (the VST's host parameters, the LV2 plug-in's knob
// ports): each knob value from 0 to 1 maps onto one or more engine fields,
// and reads back from the first of them, with its name, unit and display
// text. The VST effect declares no parameters to the host but answers
// these indexes all the same.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/engine_state.h"

namespace vambrix::knobs {

inline constexpr int32_t HOST_PARAMETER_COUNT = 29;

// Longest texts a host receives: a name of 16 characters, a label of 4.
inline constexpr std::size_t PARAMETER_NAME_CHARS = 16;
inline constexpr std::size_t PARAMETER_LABEL_CHARS = 4;

bool isHostParameter(int32_t index);

std::string_view parameterName(int32_t index);
std::string_view parameterLabel(int32_t index);

// Writes every field of the knob from the host value v (widened to double).
void writeHostParameter(EngineState& state, int32_t index, float v);

// The field the knob reads back from, as it stands in the engine.
double readField(const EngineState& state, int32_t index);

// The value readField gives right after writeHostParameter(index, v).
double fieldAfterWrite(int32_t index, float v);

// The knob position that field value stands for (the inverse mapping).
float knobFromField(int32_t index, double field);

// The display text of that field value, at most 8 characters.
void displayField(int32_t index, double field, char* text);

// The knob for hosts whose controls carry units: its field as the number
// its display shows (dB, s, %, us, dB/s), the low-pass as 0 (off) or 1
// (on), and the output switch as its position, 0 (All) to 6 (Send).
enum class KnobScale { Continuous, Toggle, Positions };
inline constexpr int32_t SWITCH_POSITIONS = 7;

KnobScale knobScale(int32_t index);
double unitFromField(int32_t index, double field);
// The field that number stands for (a position: the middle of its span).
double fieldFromUnit(int32_t index, double unit);
std::string_view switchPositionName(int32_t position);

}  // namespace vambrix::knobs
