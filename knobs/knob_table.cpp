#include "knobs/knob_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "knobs/display_text.h"

namespace vambrix::knobs {
namespace {

// Knob ranges, in the unit the engine's conversions take (dB, s, dB/s, us).
constexpr double AGC_RATE_MIN = 0.1, AGC_RATE_SPAN = 0.4;
constexpr double DRIVE_MIN = 1.0, DRIVE_SPAN = 9.0;
constexpr double WIDTH_SPAN = 2.0;
constexpr double PERCENT = 100.0;
constexpr double THRESHOLD_TOP_DB = 5.0, THRESHOLD_SPAN_DB = 25.0;
constexpr double GATE_TOP_DB = 10.0, GATE_SPAN_DB = 40.0;
constexpr double RELEASE_MIN_S = 0.2, RELEASE_SPAN_S = 3.8;
constexpr double GATE_RELEASE_MIN_S = 20.0, GATE_RELEASE_SPAN_S = 40.0;
constexpr double LIMITER_SPAN_DB = 40.0;
constexpr double MIX_BOTTOM_DB = -5.0, MIX_SPAN_DB = 10.0;
constexpr double FINAL_GAIN_SPAN_DB = 20.0;
constexpr double PRE_EMPHASIS_SPAN_US = 100.0;

// Output switch: the upper edge of each position but the last.
constexpr std::array<double, 6> SWITCH_EDGES = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
constexpr std::array<std::string_view, SWITCH_POSITIONS> SWITCH_NAMES = {"All", "B1", "B2", "B3",
                                                          "B4",  "B5", "Send"};
constexpr double SWITCH_SPAN = 0.1;  // of knob value per position
constexpr double SWITCH_SPAN_MIDDLE = 0.5;
constexpr int32_t SWITCH_ALL = 0;
constexpr int32_t SWITCH_SEND = 6;
constexpr double SWITCH_ON = 1.0, SWITCH_OFF = 0.0;

void copyText(std::string_view source, char* text) {
    std::memcpy(text, source.data(), source.size());
    text[source.size()] = '\0';
}

double decibels(double factor) { return decibelsFromGain(factor); }
double agcRate(double factor) { return rateFromFactor(factor); }
double timeOf(double coefficient) { return timeFromCoefficient(coefficient); }
double level(double dB) { return convertFileValue(ParamRule::Level, dB); }
double coefficient(double seconds) { return convertFileValue(ParamRule::Time, seconds); }

void showNumber(double x, char* text) { float2string(static_cast<float>(x), text); }
void showDecibels(double factor, char* text) { dB2string(static_cast<float>(factor), text); }

int32_t switchPosition(double v) {
    int32_t position = 0;
    while (position < static_cast<int32_t>(SWITCH_EDGES.size()) &&
           !(v < SWITCH_EDGES[static_cast<std::size_t>(position)]))
        ++position;
    return position;
}

// The middle of a switch position's span of knob values; a position
// outside 0 .. 6 is taken as the nearest end.
double switchValue(double position) {
    const double nearest = std::clamp(std::round(position), 0.0, double{SWITCH_POSITIONS - 1});
    return (nearest + SWITCH_SPAN_MIDDLE) * SWITCH_SPAN;
}

// How one kind of knob maps its value onto a field, back, and to text; and
// the field in the unit its display shows, and back.
struct KnobMapping {
    double (*forward)(double v);
    double (*inverse)(double field);
    void (*display)(double field, char* text);
    double (*toUnit)(double field);
    double (*fromUnit)(double unit);
    KnobScale scale = KnobScale::Continuous;
};

double same(double x) { return x; }

constexpr KnobMapping AGC_RATE = {
    [](double v) {
        return convertFileValue(ParamRule::RisingRate, AGC_RATE_SPAN * v + AGC_RATE_MIN);
    },
    [](double f) { return (agcRate(f) - AGC_RATE_MIN) / AGC_RATE_SPAN; },
    [](double f, char* text) {
        if (agcIsOff(f)) return copyText("off", text);
        showNumber(agcRate(f), text);
    },
    agcRate, [](double u) { return convertFileValue(ParamRule::RisingRate, u); }};
constexpr KnobMapping DRIVE = {[](double v) { return DRIVE_SPAN * v + DRIVE_MIN; },
                               [](double f) { return (f - DRIVE_MIN) / DRIVE_SPAN; },
                               showDecibels, decibels, level};
constexpr KnobMapping WIDTH = {[](double v) { return WIDTH_SPAN * v; },
                               [](double f) { return f / WIDTH_SPAN; },
                               [](double f, char* text) { showNumber(PERCENT * f, text); },
                               [](double f) { return PERCENT * f; },
                               [](double u) { return u / PERCENT; }};
constexpr KnobMapping THRESHOLD = {
    [](double v) { return level(-(THRESHOLD_SPAN_DB * v + THRESHOLD_TOP_DB)); },
    [](double f) { return (decibels(f) + THRESHOLD_TOP_DB) / -THRESHOLD_SPAN_DB; },
    showDecibels, decibels, level};
constexpr KnobMapping GATE_THRESHOLD = {
    [](double v) { return level(-(GATE_SPAN_DB * v + GATE_TOP_DB)); },
    [](double f) { return (decibels(f) + GATE_TOP_DB) / -GATE_SPAN_DB; }, showDecibels,
    decibels, level};
constexpr KnobMapping RELEASE = {
    [](double v) { return coefficient(RELEASE_SPAN_S * v + RELEASE_MIN_S); },
    [](double f) { return (timeOf(f) - RELEASE_MIN_S) / RELEASE_SPAN_S; },
    [](double f, char* text) { showNumber(timeOf(f), text); }, timeOf, coefficient};
constexpr KnobMapping GATE_RELEASE = {
    [](double v) { return coefficient(GATE_RELEASE_SPAN_S * v + GATE_RELEASE_MIN_S); },
    [](double f) { return (timeOf(f) - GATE_RELEASE_MIN_S) / GATE_RELEASE_SPAN_S; },
    [](double f, char* text) { showNumber(timeOf(f), text); }, timeOf, coefficient};
constexpr KnobMapping LIMITER = {[](double v) { return level(-LIMITER_SPAN_DB * v); },
                                 [](double f) { return decibels(f) / -LIMITER_SPAN_DB; },
                                 showDecibels, decibels, level};
constexpr KnobMapping MIX = {[](double v) { return level(MIX_SPAN_DB * v + MIX_BOTTOM_DB); },
                             [](double f) { return (decibels(f) - MIX_BOTTOM_DB) / MIX_SPAN_DB; },
                             showDecibels, decibels, level};
constexpr KnobMapping FINAL_GAIN = {[](double v) { return level(FINAL_GAIN_SPAN_DB * v); },
                                    [](double f) { return std::log10(f); }, showDecibels,
                                    decibels, level};
constexpr KnobMapping PRE_EMPHASIS = {[](double v) { return PRE_EMPHASIS_SPAN_US * v; },
                                      [](double f) { return f / PRE_EMPHASIS_SPAN_US; },
                                      showNumber, same, same};
constexpr KnobMapping LOW_PASS = {
    [](double v) { return v; }, [](double f) { return f; },
    [](double f, char* text) { copyText(f > LOWPASS_15K_ON_ABOVE ? "on" : "off", text); },
    same, same, KnobScale::Toggle};
constexpr KnobMapping OUTPUT_SWITCH = {
    [](double v) { return v; }, [](double f) { return f; },
    [](double f, char* text) {
        copyText(SWITCH_NAMES[static_cast<std::size_t>(switchPosition(f))], text);
    },
    [](double f) { return static_cast<double>(switchPosition(f)); }, switchValue,
    KnobScale::Positions};

// What a write touches besides plain fields.
enum class Writes { Fields, PreEmphasis, OutputSwitch };

constexpr std::size_t MAX_FIELDS = 3;
using Field = double EngineParams::*;

struct HostParameter {
    std::string_view name;
    std::string_view label;
    const KnobMapping* mapping;
    Writes writes;
    std::array<Field, MAX_FIELDS> fields;  // the first one reads back
};

using P = EngineParams;
// clang-format off
constexpr std::array<HostParameter, HOST_PARAMETER_COUNT> HOST_PARAMETERS = {{
    {"AGC release",      "dB/s", &AGC_RATE,       Writes::Fields, {&P::AGC_release}},
    {"Compressor drive", "dB",   &DRIVE,          Writes::Fields, {&P::in_drive}},
    {"Slide B2",         "%",    &WIDTH,          Writes::Fields, {&P::stereo_b2}},
    {"Slide B3",         "%",    &WIDTH,          Writes::Fields, {&P::stereo_b3}},
    {"Slide B4",         "%",    &WIDTH,          Writes::Fields, {&P::stereo_b4}},
    {"Slide B5",         "%",    &WIDTH,          Writes::Fields, {&P::stereo_b5}},
    {"Threshold 1",      "dB",   &THRESHOLD,      Writes::Fields, {&P::b1_threshold}},
    {"Threshold 2",      "dB",   &THRESHOLD,      Writes::Fields, {&P::b2_threshold}},
    {"Threshold 3",      "dB",   &THRESHOLD,      Writes::Fields, {&P::b3_threshold}},
    {"Threshold 4",      "dB",   &THRESHOLD,      Writes::Fields, {&P::b4_threshold}},
    {"Threshold 5",      "dB",   &THRESHOLD,      Writes::Fields, {&P::b5_threshold}},
    {"Gate thres",       "dB",   &GATE_THRESHOLD, Writes::Fields, {&P::bx_threshold_gate}},
    {"Release 1-3",      "s",    &RELEASE,        Writes::Fields, {&P::b1_release, &P::b2_release, &P::b3_release}},
    {"Release 4-5",      "s",    &RELEASE,        Writes::Fields, {&P::b4_release, &P::b5_release}},
    {"Release gate",     "s",    &GATE_RELEASE,   Writes::Fields, {&P::bx_release_gate}},
    {"Limiter 1 th",     "dB",   &LIMITER,        Writes::Fields, {&P::b1_limiter_threshold}},
    {"Limiter 2 th",     "dB",   &LIMITER,        Writes::Fields, {&P::b2_limiter_threshold}},
    {"Limiter 3 th",     "dB",   &LIMITER,        Writes::Fields, {&P::b3_limiter_threshold}},
    {"Limiter 4 th",     "dB",   &LIMITER,        Writes::Fields, {&P::b4_limiter_threshold}},
    {"Limiter 5 th",     "dB",   &LIMITER,        Writes::Fields, {&P::b5_limiter_threshold}},
    {"Gain 1",           "dB",   &MIX,            Writes::Fields, {&P::b1_output_mix}},
    {"Gain 2",           "dB",   &MIX,            Writes::Fields, {&P::b2_output_mix}},
    {"Gain 3",           "dB",   &MIX,            Writes::Fields, {&P::b3_output_mix}},
    {"Gain 4",           "dB",   &MIX,            Writes::Fields, {&P::b4_output_mix}},
    {"Gain 5",           "dB",   &MIX,            Writes::Fields, {&P::b5_output_mix}},
    {"Final gain",       "dB",   &FINAL_GAIN,     Writes::Fields, {&P::FinalGain}},
    {"Pre-emphasis",     "us",   &PRE_EMPHASIS,   Writes::PreEmphasis, {&P::PreEmpUS}},
    {"15kHz LP",         "",     &LOW_PASS,       Writes::Fields, {&P::StFilter}},
    {"Output Switch",    "",     &OUTPUT_SWITCH,  Writes::OutputSwitch, {}},
}};
// clang-format on

const HostParameter& row(int32_t index) { return HOST_PARAMETERS[static_cast<std::size_t>(index)]; }

// All and Send pass every band; B1 .. B5 pass that band alone.
void setOutputSwitches(EngineParams& params, double v) {
    const int32_t position = switchPosition(v);
    const bool allBands = position == SWITCH_ALL || position == SWITCH_SEND;
    for (int32_t band = 0; band < BANDS; ++band) {
        const bool on = allBands || position == band + 1;
        params.*BAND_FIELDS[band].outSwitch = on ? SWITCH_ON : SWITCH_OFF;
    }
}

}  // namespace

bool isHostParameter(int32_t index) { return index >= 0 && index < HOST_PARAMETER_COUNT; }

std::string_view parameterName(int32_t index) { return row(index).name; }
std::string_view parameterLabel(int32_t index) { return row(index).label; }

void writeHostParameter(EngineState& state, int32_t index, float v) {
    const HostParameter& parameter = row(index);
    const double value = parameter.mapping->forward(static_cast<double>(v));
    switch (parameter.writes) {
        case Writes::OutputSwitch:
            state.outputSwitchPosition = value;
            setOutputSwitches(state.params, value);
            return;
        case Writes::PreEmphasis: setPreEmphasis(state.params, value); return;
        case Writes::Fields:
            for (Field field : parameter.fields)
                if (field != nullptr) state.params.*field = value;
            deriveBandValues(state.params);
            return;
    }
}

double readField(const EngineState& state, int32_t index) {
    const HostParameter& parameter = row(index);
    if (parameter.writes == Writes::OutputSwitch) return state.outputSwitchPosition;
    return state.params.*parameter.fields[0];
}

double fieldAfterWrite(int32_t index, float v) {
    return row(index).mapping->forward(static_cast<double>(v));
}

float knobFromField(int32_t index, double field) {
    return static_cast<float>(row(index).mapping->inverse(field));
}

void displayField(int32_t index, double field, char* text) { row(index).mapping->display(field, text); }

KnobScale knobScale(int32_t index) { return row(index).mapping->scale; }

double unitFromField(int32_t index, double field) { return row(index).mapping->toUnit(field); }

double fieldFromUnit(int32_t index, double unit) { return row(index).mapping->fromUnit(unit); }

std::string_view switchPositionName(int32_t position) {
    return SWITCH_NAMES[static_cast<std::size_t>(position)];
}

}  // namespace vambrix::knobs
