// The 73 tunable values of the engine, one per settings key, held in the
// internal units the signal chain works in, and the one table that says how
// each key is written in a settings file and converted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/lanes.h"
#include "engine/units.h"

namespace vambrix {

// Look-ahead keys are lowered to this many frames (the lines are 2205 long).
inline constexpr int32_t LOOKAHEAD_MAX = 2200;

inline constexpr int32_t BANDS = 5;

// The values the band compressors and limiters read band by band (index 0
// is band 1), copied from the named fields by deriveBandValues. Bands 1 and
// 2 have no gain averaging; their gainAverageTime stays 0.
struct BandValues {
    double detectTime[BANDS];
    double threshold[BANDS];
    double release[BANDS];
    int32_t hold[BANDS];
    double gainAverageTime[BANDS];
    double limiterThreshold[BANDS];

    // The compressors' values in their lanes (BandLanes), the holds as
    // doubles.
    BandLanes thresholdLanes, releaseLanes, holdLanes, gainAverageLanes;
    // The most a hold count reaches while it counts: the hold + 1, at most
    // the largest int32.
    BandLanes holdCountLimitLanes;
    // A memory's coefficient in a frame without attack, bit for bit
    // base ^ (released & flip), with the gate open ([0]: the hold
    // coefficient, or the release once the hold is over) and closed ([1]:
    // the gate release either way). The flips are bit patterns, never
    // numbers, so they are held as masks. Each gate state's values lie
    // together, 128 bytes apart, so that one shifted index reaches them.
    struct GatedCoefs {
        BandLanes base;
        PairMask flipLow = {};
        QuadMask flipHigh = QuadMask(0, 0, 0, 0);
        Pair unused[2] = {};
    };
    GatedCoefs gatedCoefs[2];
    // The window of the level holds of bands 1 and 2 (a constant), read
    // from here as a whole register.
    Pair levelHoldWindowLanes;
    // The coupling products in the order each band's row takes them: band
    // by band the first, second and third product's factor (lanes of
    // bands 1 and 2, then of bands 3 to 5). A row with fewer products has
    // a factor that is not a number there, whose product never raises a
    // level.
    Pair couplingLow[3];
    Quad couplingHigh[3];

    // The detect times of bands 2 to 5 in lanes.
    Quad detectTimeLanes;
    // The limiter thresholds of bands 2 and 3, then 4 and 5, each band's
    // twice (its left and right lanes).
    Quad limiterThresholdPairs[2];
    // Band 1's clipper: its knee 1.5 T and the factor 4 / (27 T^2) of its
    // cubic, for T = b1_limiter_threshold.
    double band1ClipKnee;
    double band1ClipCubic;
    // How far the look-ahead lines' read slot and the detector taps of
    // bands 3, 4 and 5 lie after the read slot of the frame before, in
    // bytes: 1 slot, and 1 + each band's look-ahead.
    Int4 lookaheadSteps;
};

struct EngineParams {
    double StFilter;
    double OutSwitchB1, OutSwitchB2, OutSwitchB3, OutSwitchB4, OutSwitchB5;
    double AGC_release;
    double AGC_threshold;
    double AGC_threshold_gate;
    double AGC_attack;
    double AGC_maxamp;
    double AGC_detect_time;
    double in_drive;
    double stereo_b2, stereo_b3, stereo_b4, stereo_b5;
    double b1_detect_time, b2_detect_time, b3_detect_time, b4_detect_time, b5_detect_time;
    double b3_gain_average_t, b4_gain_average_t, b5_gain_average_t;
    double b1_threshold, b2_threshold, b3_threshold, b4_threshold, b5_threshold;
    double bx_threshold_gate;
    double Coupling21, Coupling23, Coupling24, Coupling25;
    double Coupling31, Coupling32, Coupling34, Coupling35;
    double Coupling41, Coupling42, Coupling43, Coupling45;
    double b1_release, b2_release, b3_release, b4_release, b5_release;
    double bx_release_gate;
    double b1_limiter_threshold, b2_limiter_threshold, b3_limiter_threshold,
        b4_limiter_threshold, b5_limiter_threshold;
    double b1_output_mix, b2_output_mix, b3_output_mix, b4_output_mix, b5_output_mix;
    double FinalGain;
    double final_threshold;
    double final_average_t;
    double final_slowrelease;
    double GateLevelDetector_detecttime;
    int32_t Compressor1Hold, Compressor2Hold, Compressor3Hold, Compressor4Hold,
        Compressor5Hold;
    double PreEmpUS;
    int32_t detectorlookahead3, detectorlookahead4, detectorlookahead5;

    // Pre-emphasis coefficients, derived from PreEmpUS by every writer of it.
    double emphasisA;
    double emphasisB;

    // The per-band fields above as arrays, derived by deriveBandValues.
    BandValues bands;
};

// The fields of one band, for code that names a band's field by the band's
// number (index 0 is band 1). A field a band does not have is nullptr.
struct BandFields {
    double EngineParams::*outSwitch;
    double EngineParams::*stereoWidth;  // bands 2 to 5
    double EngineParams::*detectTime;
    double EngineParams::*gainAverageTime;      // bands 3 to 5
    int32_t EngineParams::*detectorLookahead;  // bands 3 to 5
    double EngineParams::*threshold;
    double EngineParams::*release;
    int32_t EngineParams::*hold;
    double EngineParams::*limiterThreshold;
    double EngineParams::*outputMix;
};

// clang-format off
inline constexpr BandFields BAND_FIELDS[BANDS] = {
    {&EngineParams::OutSwitchB1, nullptr,
     &EngineParams::b1_detect_time, nullptr, nullptr,
     &EngineParams::b1_threshold, &EngineParams::b1_release, &EngineParams::Compressor1Hold,
     &EngineParams::b1_limiter_threshold, &EngineParams::b1_output_mix},
    {&EngineParams::OutSwitchB2, &EngineParams::stereo_b2,
     &EngineParams::b2_detect_time, nullptr, nullptr,
     &EngineParams::b2_threshold, &EngineParams::b2_release, &EngineParams::Compressor2Hold,
     &EngineParams::b2_limiter_threshold, &EngineParams::b2_output_mix},
    {&EngineParams::OutSwitchB3, &EngineParams::stereo_b3,
     &EngineParams::b3_detect_time, &EngineParams::b3_gain_average_t, &EngineParams::detectorlookahead3,
     &EngineParams::b3_threshold, &EngineParams::b3_release, &EngineParams::Compressor3Hold,
     &EngineParams::b3_limiter_threshold, &EngineParams::b3_output_mix},
    {&EngineParams::OutSwitchB4, &EngineParams::stereo_b4,
     &EngineParams::b4_detect_time, &EngineParams::b4_gain_average_t, &EngineParams::detectorlookahead4,
     &EngineParams::b4_threshold, &EngineParams::b4_release, &EngineParams::Compressor4Hold,
     &EngineParams::b4_limiter_threshold, &EngineParams::b4_output_mix},
    {&EngineParams::OutSwitchB5, &EngineParams::stereo_b5,
     &EngineParams::b5_detect_time, &EngineParams::b5_gain_average_t, &EngineParams::detectorlookahead5,
     &EngineParams::b5_threshold, &EngineParams::b5_release, &EngineParams::Compressor5Hold,
     &EngineParams::b5_limiter_threshold, &EngineParams::b5_output_mix},
};
// clang-format on

// Fills params.bands from the named fields. Every writer of the fields
// calls it before the next frame: the values at load, the settings
// refresh, a host's parameter write.
void deriveBandValues(EngineParams& params);

// How the number written in the settings file becomes the held value.
enum class ParamRule {
    Level,        // dB -> 10^(x/20)
    Time,         // seconds -> exp(-1/(x*44100))
    RisingRate,   // dB/s -> 10^(x/882000)
    FallingRate,  // dB/s -> 10^(-x/882000)
    Plain,        // the number as written
    Count,        // frames, integer as written
    Lookahead,    // frames, integer as written, at most 2200
    Emphasis,     // microseconds, plus emphasisA and emphasisB
};

struct ParamKey {
    std::string_view key;       // the key as spelled in the file
    ParamRule rule;
    double defaultValue;        // in the file's unit
    double EngineParams::*real;      // field for every rule but the integer ones
    int32_t EngineParams::*integer;  // field for Count and Lookahead
    std::string_view group;     // heading the key is listed under
    std::string_view meaning;   // one line for people
};

// All 73 keys, in the order the settings reader compares them.
std::span<const ParamKey> paramKeys();

// Whether two records hold the same value for every key, bit for bit (a
// value that is not a number equals itself).
bool sameSettings(const EngineParams& a, const EngineParams& b);

// Every key's field lies in the record's first KEY_FIELD_BYTES bytes, before
// the values derived from them: records whose first KEY_FIELD_BYTES bytes
// are the same hold the same settings.
inline constexpr size_t KEY_FIELD_BYTES = offsetof(EngineParams, emphasisA);

// The unit a person writes a rule's values in ("dB", "s", "dB/s", ...).
std::string_view ruleUnit(ParamRule rule);

// Conversion of a file value for the real-valued rules (not Count,
// Lookahead or Emphasis), and back: the value in the file's unit that a
// field holds (for a key written back or shown; a rate or a level of 0
// comes back as 0, never -0).
double convertFileValue(ParamRule rule, double x);
double fileValueOfField(ParamRule rule, double field);

// Stores x (in the file's unit) into the key's field with the key's rule.
// Count and Lookahead keys take the integer part of x; use storeInteger to
// keep exactly the integer the file wrote.
void storeFileValue(EngineParams& params, const ParamKey& key, double x);

// Stores an integer for a Count or Lookahead key; look-aheads are held
// inside 0..2200 so that no detector tap leaves its line.
void storeInteger(EngineParams& params, const ParamKey& key, int64_t n);

// Sets PreEmpUS to u microseconds and derives emphasisA and emphasisB.
void setPreEmphasis(EngineParams& params, double microseconds);

// The values a freshly loaded library holds: the table's defaults, converted
// by the same formulas the settings reader uses.
EngineParams defaultEngineParams();

}  // namespace vambrix
