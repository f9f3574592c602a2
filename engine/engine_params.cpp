/*
 * Turns settings, given in file units such as dB, seconds or dB/s, into the values the engine's
 * stages read. One table row per setting ties its key to a conversion rule, a default and a member
 * pointer, either real or integer, so loading, showing and comparing settings share one list. A
 * value enters through storeFileValue or storeInteger, which write just the setting's own field
 * and, for the pre-emphasis, its two coefficients. deriveBandValues then copies the per-band
 * fields into arrays and lane-shaped constants, and has to run after the last store, since no
 * store refreshes them. defaultEngineParams follows that same path with the table's defaults.
 */
#include "engine/engine_params.h"

#include "engine/band_limiters.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace vambrix {
namespace {

// clang-format off
constexpr std::array<ParamKey, 73> PARAM_KEYS = {{
    {"StFilter", ParamRule::Plain, 0.0, &EngineParams::StFilter, nullptr,
     "Input low-pass", "15 kHz low-pass on the input, on when greater than 0.5"},
    {"OutSwitchB1", ParamRule::Plain, 0.0, &EngineParams::OutSwitchB1, nullptr,
     "Output switches", "multiplier of band 1 in the output mix (0 mutes, 1 passes)"},
    {"OutSwitchB2", ParamRule::Plain, 0.0, &EngineParams::OutSwitchB2, nullptr,
     "Output switches", "multiplier of band 2 in the output mix"},
    {"OutSwitchB3", ParamRule::Plain, 0.0, &EngineParams::OutSwitchB3, nullptr,
     "Output switches", "multiplier of band 3 in the output mix"},
    {"OutSwitchB4", ParamRule::Plain, 0.0, &EngineParams::OutSwitchB4, nullptr,
     "Output switches", "multiplier of band 4 in the output mix"},
    {"OutSwitchB5", ParamRule::Plain, 0.0, &EngineParams::OutSwitchB5, nullptr,
     "Output switches", "multiplier of band 5 in the output mix"},
    {"AGC_release", ParamRule::RisingRate, 0.2, &EngineParams::AGC_release, nullptr,
     "Wideband AGC", "rate at which the AGC gain rises; 0.5 dB/s switches the AGC off"},
    {"AGC_threshold", ParamRule::Level, -5.0, &EngineParams::AGC_threshold, nullptr,
     "Wideband AGC", "level the AGC steers the input to"},
    {"AGC_threshold_gate", ParamRule::Level, -40.0, &EngineParams::AGC_threshold_gate, nullptr,
     "Wideband AGC", "below this level the AGC gain is frozen"},
    {"AGC_attack", ParamRule::FallingRate, 0.5, &EngineParams::AGC_attack, nullptr,
     "Wideband AGC", "rate at which the AGC gain falls"},
    {"AGC_maxamp", ParamRule::Level, 20.0, &EngineParams::AGC_maxamp, nullptr,
     "Wideband AGC", "upper bound of the AGC gain"},
    {"AGC_detect_time", ParamRule::Time, 1.0, &EngineParams::AGC_detect_time, nullptr,
     "Wideband AGC", "time constant of the AGC's RMS detector"},
    {"in_drive", ParamRule::Level, 15.0, &EngineParams::in_drive, nullptr,
     "Wideband AGC", "fixed input gain after the AGC gain"},
    {"stereo_b2", ParamRule::Plain, 1.0, &EngineParams::stereo_b2, nullptr,
     "Stereo width", "stereo width of band 2 (1 unchanged, 0 mono, 2 double side, negative swaps)"},
    {"stereo_b3", ParamRule::Plain, 1.0, &EngineParams::stereo_b3, nullptr,
     "Stereo width", "stereo width of band 3"},
    {"stereo_b4", ParamRule::Plain, 1.0, &EngineParams::stereo_b4, nullptr,
     "Stereo width", "stereo width of band 4"},
    {"stereo_b5", ParamRule::Plain, 1.0, &EngineParams::stereo_b5, nullptr,
     "Stereo width", "stereo width of band 5"},
    {"b1_detect_time", ParamRule::Time, 0.02, &EngineParams::b1_detect_time, nullptr,
     "Band compressors", "time constant of band 1's RMS detector"},
    {"b2_detect_time", ParamRule::Time, 0.02, &EngineParams::b2_detect_time, nullptr,
     "Band compressors", "time constant of band 2's RMS detector"},
    {"b3_detect_time", ParamRule::Time, 0.02, &EngineParams::b3_detect_time, nullptr,
     "Band compressors", "time constant of band 3's RMS detector"},
    {"b4_detect_time", ParamRule::Time, 0.02, &EngineParams::b4_detect_time, nullptr,
     "Band compressors", "time constant of band 4's RMS detector"},
    {"b5_detect_time", ParamRule::Time, 0.02, &EngineParams::b5_detect_time, nullptr,
     "Band compressors", "time constant of band 5's RMS detector"},
    {"b3_gain_average_t", ParamRule::Time, 0.4, &EngineParams::b3_gain_average_t, nullptr,
     "Band compressors", "averaging time of band 3's compressor gain"},
    {"b4_gain_average_t", ParamRule::Time, 0.4, &EngineParams::b4_gain_average_t, nullptr,
     "Band compressors", "averaging time of band 4's compressor gain"},
    {"b5_gain_average_t", ParamRule::Time, 0.4, &EngineParams::b5_gain_average_t, nullptr,
     "Band compressors", "averaging time of band 5's compressor gain"},
    {"b1_threshold", ParamRule::Level, -18.0, &EngineParams::b1_threshold, nullptr,
     "Band compressors", "band 1 compressor threshold"},
    {"b2_threshold", ParamRule::Level, -15.0, &EngineParams::b2_threshold, nullptr,
     "Band compressors", "band 2 compressor threshold"},
    {"b3_threshold", ParamRule::Level, -17.0, &EngineParams::b3_threshold, nullptr,
     "Band compressors", "band 3 compressor threshold"},
    {"b4_threshold", ParamRule::Level, -19.0, &EngineParams::b4_threshold, nullptr,
     "Band compressors", "band 4 compressor threshold"},
    {"b5_threshold", ParamRule::Level, -22.0, &EngineParams::b5_threshold, nullptr,
     "Band compressors", "band 5 compressor threshold"},
    {"bx_threshold_gate", ParamRule::Level, -40.0, &EngineParams::bx_threshold_gate, nullptr,
     "Band compressors", "output level below which every band compressor takes the gate release"},
    {"Coupling21", ParamRule::Plain, 0.4, &EngineParams::Coupling21, nullptr,
     "Band coupling", "weight of band 2's level in band 1's coupled level"},
    {"Coupling23", ParamRule::Plain, 0.32, &EngineParams::Coupling23, nullptr,
     "Band coupling", "weight of band 2's level in band 3's coupled level"},
    {"Coupling24", ParamRule::Plain, 0.13, &EngineParams::Coupling24, nullptr,
     "Band coupling", "weight of band 2's level in band 4's coupled level"},
    {"Coupling25", ParamRule::Plain, 0.09, &EngineParams::Coupling25, nullptr,
     "Band coupling", "weight of band 2's level in band 5's coupled level"},
    {"Coupling31", ParamRule::Plain, 0.35, &EngineParams::Coupling31, nullptr,
     "Band coupling", "weight of band 3's level in band 1's coupled level"},
    {"Coupling32", ParamRule::Plain, 0.79, &EngineParams::Coupling32, nullptr,
     "Band coupling", "weight of band 3's level in band 2's coupled level"},
    {"Coupling34", ParamRule::Plain, 0.4, &EngineParams::Coupling34, nullptr,
     "Band coupling", "weight of band 3's level in band 4's coupled level"},
    {"Coupling35", ParamRule::Plain, 0.14, &EngineParams::Coupling35, nullptr,
     "Band coupling", "weight of band 3's level in band 5's coupled level"},
    {"Coupling41", ParamRule::Plain, 0.25, &EngineParams::Coupling41, nullptr,
     "Band coupling", "weight of band 4's level in band 1's coupled level"},
    {"Coupling42", ParamRule::Plain, 0.5, &EngineParams::Coupling42, nullptr,
     "Band coupling", "weight of band 4's level in band 2's coupled level"},
    {"Coupling43", ParamRule::Plain, 0.62, &EngineParams::Coupling43, nullptr,
     "Band coupling", "weight of band 4's level in band 3's coupled level"},
    {"Coupling45", ParamRule::Plain, 0.35, &EngineParams::Coupling45, nullptr,
     "Band coupling", "weight of band 4's level in band 5's coupled level"},
    {"b1_release", ParamRule::Time, 1.0, &EngineParams::b1_release, nullptr,
     "Band compressors", "band 1 compressor release time"},
    {"b2_release", ParamRule::Time, 1.0, &EngineParams::b2_release, nullptr,
     "Band compressors", "band 2 compressor release time"},
    {"b3_release", ParamRule::Time, 1.0, &EngineParams::b3_release, nullptr,
     "Band compressors", "band 3 compressor release time"},
    {"b4_release", ParamRule::Time, 1.0, &EngineParams::b4_release, nullptr,
     "Band compressors", "band 4 compressor release time"},
    {"b5_release", ParamRule::Time, 1.0, &EngineParams::b5_release, nullptr,
     "Band compressors", "band 5 compressor release time"},
    {"bx_release_gate", ParamRule::Time, 30.0, &EngineParams::bx_release_gate, nullptr,
     "Band compressors", "release time of every band compressor while the output is below bx_threshold_gate"},
    {"b1_limiter_threshold", ParamRule::Level, -14.0, &EngineParams::b1_limiter_threshold, nullptr,
     "Band limiters", "band 1 soft-clip ceiling"},
    {"b2_limiter_threshold", ParamRule::Level, -11.0, &EngineParams::b2_limiter_threshold, nullptr,
     "Band limiters", "band 2 limiter ceiling"},
    {"b3_limiter_threshold", ParamRule::Level, -10.0, &EngineParams::b3_limiter_threshold, nullptr,
     "Band limiters", "band 3 limiter ceiling"},
    {"b4_limiter_threshold", ParamRule::Level, -10.0, &EngineParams::b4_limiter_threshold, nullptr,
     "Band limiters", "band 4 limiter ceiling"},
    {"b5_limiter_threshold", ParamRule::Level, -12.0, &EngineParams::b5_limiter_threshold, nullptr,
     "Band limiters", "band 5 limiter ceiling"},
    {"b1_output_mix", ParamRule::Level, 0.0, &EngineParams::b1_output_mix, nullptr,
     "Band mix", "level of band 1 in the mix"},
    {"b2_output_mix", ParamRule::Level, 0.0, &EngineParams::b2_output_mix, nullptr,
     "Band mix", "level of band 2 in the mix"},
    {"b3_output_mix", ParamRule::Level, 0.0, &EngineParams::b3_output_mix, nullptr,
     "Band mix", "level of band 3 in the mix"},
    {"b4_output_mix", ParamRule::Level, 0.0, &EngineParams::b4_output_mix, nullptr,
     "Band mix", "level of band 4 in the mix"},
    {"b5_output_mix", ParamRule::Level, 0.0, &EngineParams::b5_output_mix, nullptr,
     "Band mix", "level of band 5 in the mix"},
    {"FinalGain", ParamRule::Level, 4.0, &EngineParams::FinalGain, nullptr,
     "Final limiter", "gain in front of the final limiter"},
    {"final_threshold", ParamRule::Level, -0.2, &EngineParams::final_threshold, nullptr,
     "Final limiter", "final limiter ceiling"},
    {"final_average_t", ParamRule::Time, 0.05, &EngineParams::final_average_t, nullptr,
     "Final limiter", "averaging time of the final limiter gain"},
    {"final_slowrelease", ParamRule::Time, 0.5, &EngineParams::final_slowrelease, nullptr,
     "Final limiter", "slow release time of the final limiter"},
    {"GateLevelDetector_detecttime", ParamRule::Time, 0.05, &EngineParams::GateLevelDetector_detecttime, nullptr,
     "Final limiter", "smoothing time of the output level that drives the compressor gate"},
    {"Compressor1Hold", ParamRule::Count, 22050.0, nullptr, &EngineParams::Compressor1Hold,
     "Band compressors", "frames band 1 holds its gain after an attack"},
    {"Compressor2Hold", ParamRule::Count, 22050.0, nullptr, &EngineParams::Compressor2Hold,
     "Band compressors", "frames band 2 holds its gain after an attack"},
    {"Compressor3Hold", ParamRule::Count, 22050.0, nullptr, &EngineParams::Compressor3Hold,
     "Band compressors", "frames band 3 holds its gain after an attack"},
    {"Compressor4Hold", ParamRule::Count, 22050.0, nullptr, &EngineParams::Compressor4Hold,
     "Band compressors", "frames band 4 holds its gain after an attack"},
    {"Compressor5Hold", ParamRule::Count, 22050.0, nullptr, &EngineParams::Compressor5Hold,
     "Band compressors", "frames band 5 holds its gain after an attack"},
    {"PreEmpUS", ParamRule::Emphasis, 0.0, &EngineParams::PreEmpUS, nullptr,
     "Final limiter", "pre-emphasis time constant in front of the final limiter (0 is off)"},
    {"detectorlookahead3", ParamRule::Lookahead, 661.0, nullptr, &EngineParams::detectorlookahead3,
     "Band compressors", "frames band 3's detector reads ahead of the delayed audio (0 to 2200)"},
    {"detectorlookahead4", ParamRule::Lookahead, 661.0, nullptr, &EngineParams::detectorlookahead4,
     "Band compressors", "frames band 4's detector reads ahead of the delayed audio (0 to 2200)"},
    {"detectorlookahead5", ParamRule::Lookahead, 661.0, nullptr, &EngineParams::detectorlookahead5,
     "Band compressors", "frames band 5's detector reads ahead of the delayed audio (0 to 2200)"},
}};
// clang-format on

int32_t saturateToInt32(int64_t n) {
    // Limits n to the int32 range before narrowing, so 3000000000 becomes 2147483647 instead of
    // wrapping to a negative count.
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(n < lo ? lo : (n > hi ? hi : n));
}

// Drops the fraction towards zero (661.9 gives 661, -0.5 gives 0). Casting a NaN or an
// out-of-range double to an integer is undefined in C++, so those cases are settled before the
// cast.
int64_t truncateToInt64(double x) {
    // Only a NaN differs from itself; it counts as 0.
    if (!(x == x)) return 0;
    // The bound sits a little below 2^63 (about 9.223e18), so whatever reaches the cast fits.
    // Values from 9.2e18 up to 2^63 go to the maximum too, which makes no difference once
    // storeInteger has narrowed the result to int32.
    if (x >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (x <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

}  // namespace

// The span views a constant table with static lifetime, so a caller may keep it. Its order is the
// table's order.
std::span<const ParamKey> paramKeys() { return PARAM_KEYS; }

// The unit belongs to the value as written in a settings file, not to the converted field: a Level
// field holds a linear gain, yet its unit is dB. Plain numbers have an empty unit, as does a rule
// value outside the cases.
std::string_view ruleUnit(ParamRule rule) {
    switch (rule) {
        case ParamRule::Level: return "dB";
        case ParamRule::Time: return "s";
        case ParamRule::RisingRate:
        case ParamRule::FallingRate: return "dB/s";
        case ParamRule::Plain: return "";
        case ParamRule::Count:
        case ParamRule::Lookahead: return "frames";
        case ParamRule::Emphasis: return "us";
    }
    return "";
}

// Converts from file units to the stored field. Both rate rules use the same factor function and
// differ only in sign: a falling rate of 0.5 dB/s is written without a minus and converted as
// -0.5. The last four rules pass x through; for counts, look-aheads and the pre-emphasis,
// storeFileValue does the truncation, clamping or derivation instead. A new rule with a conversion
// needs its inverse in fileValueOfField.
double convertFileValue(ParamRule rule, double x) {
    switch (rule) {
        case ParamRule::Level: return gainFromDecibels(x);
        case ParamRule::Time: return coefficientFromTime(x);
        case ParamRule::RisingRate: return factorFromRate(x);
        case ParamRule::FallingRate: return factorFromRate(-x);
        case ParamRule::Plain:
        case ParamRule::Count:
        case ParamRule::Lookahead:
        case ParamRule::Emphasis: return x;
    }
    return x;
}

// The way back from convertFileValue, for showing a stored field in file units. The falling rate
// is negated again here, because its field was made from the negated rate. Integer fields are
// passed in as doubles and come back unchanged.
double fileValueOfField(ParamRule rule, double field) {
    // + 0.0 turns the -0 of a falling rate of 0 into 0.
    switch (rule) {
        case ParamRule::Level: return decibelsFromGain(field) + 0.0;
        case ParamRule::Time: return timeFromCoefficient(field);
        case ParamRule::RisingRate: return rateFromFactor(field) + 0.0;
        case ParamRule::FallingRate: return -rateFromFactor(field) + 0.0;
        case ParamRule::Plain:
        case ParamRule::Count:
        case ParamRule::Lookahead:
        case ParamRule::Emphasis: return field;
    }
    return field;
}

// Sets the time constant and its two coefficients together, so that they can't disagree. With k =
// microseconds * 1e-6 * SAMPLE_RATE they are 1 + k and -k, which add up to 1 apart from rounding.
// At a rate of 44100, for example, 50 us gives k = 2.205 and so 3.205 and -2.205. For 0 us they
// are 1 and -0.
void setPreEmphasis(EngineParams& params, double microseconds) {
    params.PreEmpUS = microseconds;
    params.emphasisA = params.PreEmpUS * 0.000001 * SAMPLE_RATE + 1;
    params.emphasisB = -1 * params.PreEmpUS * 0.000001 * SAMPLE_RATE;
}

// Stores a whole number for a Count or Lookahead key. For a key without an integer member nothing
// is written. params.bands keeps its old values until deriveBandValues runs.
void storeInteger(EngineParams& params, const ParamKey& key, int64_t n) {
    // Only look-aheads are clamped, to 0 .. LOOKAHEAD_MAX, because they become distances into the
    // look-ahead lines in deriveBandValues. A Count is limited just by the int32 range, so a
    // negative one is stored as it is.
    if (key.rule == ParamRule::Lookahead) {
        if (n > LOOKAHEAD_MAX) n = LOOKAHEAD_MAX;
        if (n < 0) n = 0;
    }
    if (key.integer != nullptr) params.*key.integer = saturateToInt32(n);
}

void storeFileValue(EngineParams& params, const ParamKey& key, double x) {
    switch (key.rule) {
        case ParamRule::Count:
        case ParamRule::Lookahead: storeInteger(params, key, truncateToInt64(x)); return;
        case ParamRule::Emphasis: setPreEmphasis(params, x); return;
        default: params.*key.real = convertFileValue(key.rule, x); return;
    }
}

// Rebuilds params.bands entirely from the single fields, so it can be called again after any
// change. The arrays are indexed by band, with band 1 at [0]. The lane values repeat the same
// numbers in the order in which the vector code holds its bands.
void deriveBandValues(EngineParams& params) {
    BandValues& v = params.bands;
    for (int32_t b = 0; b < BANDS; ++b) {
        const BandFields& f = BAND_FIELDS[b];
        v.detectTime[b] = params.*f.detectTime;
        v.threshold[b] = params.*f.threshold;
        v.release[b] = params.*f.release;
        v.hold[b] = params.*f.hold;
        // A band without an averaging field gets 0, which as a onePole coefficient means jumping
        // straight to the input, so no averaging.
        v.gainAverageTime[b] = f.gainAverageTime != nullptr ? params.*f.gainAverageTime : 0.0;
        v.limiterThreshold[b] = params.*f.limiterThreshold;
    }
    double hold[BANDS];
    double holdCountLimit[BANDS];
    // Holds become doubles because the lanes carry whole numbers as doubles; each int32 is exact
    // in a double. Adding 1 in double also avoids integer overflow: 22050 gives a limit of 22051,
    // while a hold of 2147483647 stays at 2147483647 instead of passing the int32 range.
    for (int32_t b = 0; b < BANDS; ++b) {
        hold[b] = v.hold[b];
        holdCountLimit[b] = std::min(hold[b] + 1.0, double{std::numeric_limits<int32_t>::max()});
    }
    v.thresholdLanes = bandLanesOf(v.threshold);
    v.releaseLanes = bandLanesOf(v.release);
    v.holdLanes = bandLanesOf(hold);
    v.holdCountLimitLanes = bandLanesOf(holdCountLimit);
    v.levelHoldWindowLanes = pairOf(LEVEL_HOLD_WINDOW);
    // Entry 0 serves the choice between the hold coefficient and the band's release, entry 1 the
    // gate release. Both have the same shape, a base and bits to flip in it, so the code that
    // applies them need not differ.
    v.gatedCoefs[0].base = bandLanesOf(COMP_HOLD_COEF);
    v.gatedCoefs[1].base = bandLanesOf(params.bx_release_gate);
    // flip[b] holds the bits in which the band's release differs from COMP_HOLD_COEF. XORing it
    // into the hold coefficient gives the release bit for bit, without rounding, and XORing zeros
    // leaves the hold coefficient. A mask ANDed with flip[b] thus picks one of the two without a
    // branch.
    int64_t flip[BANDS];
    for (int32_t b = 0; b < BANDS; ++b) {
        flip[b] = static_cast<int64_t>(std::bit_cast<uint64_t>(v.release[b]) ^
                                       std::bit_cast<uint64_t>(COMP_HOLD_COEF));
    }
    v.gatedCoefs[0].flipLow = PairMask{flip[0], flip[1]};
    // With zero flips, entry 1 yields bx_release_gate whether or not a lane's flip is applied.
    v.gatedCoefs[1].flipLow = PairMask{};
    // The high lanes are bands 3, 4, 5 and 5 again: band 5 fills the lane left over. The coupling
    // quads below repeat it likewise, and these orders must stay in step.
    v.gatedCoefs[0].flipHigh = QuadMask(flip[2], flip[3], flip[4], flip[4]);
    v.gatedCoefs[1].flipHigh = QuadMask(0, 0, 0, 0);
    v.gainAverageLanes = bandLanesOf(v.gainAverageTime);

    // In CouplingXY, X is the band whose level is weighted and Y the band that receives it. Each
    // lane is a receiving band, 1 and 2 in the low pairs and 3, 4, 5, 5 in the high quads, and the
    // three entries are its sources. Bands 1 and 5 have three sources, bands 2, 3 and 4 only two,
    // so their last entry is NaN. Unlike a weight of 0, which would give a level of 0, NaN makes
    // the product NaN, and an ordered comparison with it is false.
    const double none = std::numeric_limits<double>::quiet_NaN();
    const EngineParams& c = params;
    v.couplingLow[0] = Pair{c.Coupling21, c.Coupling32};
    v.couplingLow[1] = Pair{c.Coupling31, c.Coupling42};
    v.couplingLow[2] = Pair{c.Coupling41, none};
    // The source can differ between lanes of one entry: entry 1 takes band 4 for band 3, but band
    // 3 for bands 4 and 5, since no band is its own source. Moving a weight to another lane
    // therefore pairs it with the wrong level.
    v.couplingHigh[0] = Quad{c.Coupling23, c.Coupling24, c.Coupling25, c.Coupling25};
    v.couplingHigh[1] = Quad{c.Coupling43, c.Coupling34, c.Coupling35, c.Coupling35};
    v.couplingHigh[2] = Quad{none, none, c.Coupling45, c.Coupling45};

    // Bands 2 to 5 only; band 1's detect time stays in the array.
    v.detectTimeLanes = Quad{v.detectTime[1], v.detectTime[2], v.detectTime[3], v.detectTime[4]};
    for (int32_t k = 0; k < 2; ++k) {
        // k = 0 takes bands 2 and 3, k = 1 bands 4 and 5. Each threshold appears twice, for left
        // and right, matching the 2L, 2R, 3L, 3R order of the band samples.
        const double a = v.limiterThreshold[1 + 2 * k], b = v.limiterThreshold[2 + 2 * k];
        v.limiterThresholdPairs[k] = Quad{a, a, b, b};
    }

    // Both clip constants follow band 1's ceiling t1, so the curve scales with it. The knee grows
    // in proportion. The cubic factor falls with the square: for an input x = t1 * u, factor times
    // x cubed is t1 * u cubed times a fixed ratio, so the shape stays the same at every ceiling.
    const double t1 = v.limiterThreshold[0];
    v.band1ClipKnee = CLIP_KNEE * t1;
    v.band1ClipCubic = CLIP_CUBIC_NUMERATOR / (CLIP_CUBIC_DENOMINATOR * t1 * t1);

    // Steps in bytes, not slots, in the band order 2, 3, 4, 5; the first lane has no look-ahead
    // setting and stays at one slot. A look-ahead of 661 gives 662 slots, and 0 still gives one.
    // No clamping happens here: the fields must already be within the range that storeInteger
    // enforces.
    v.lookaheadSteps = Int4{1, 1 + params.detectorlookahead3, 1 + params.detectorlookahead4,
                            1 + params.detectorlookahead5} *
                       LOOKAHEAD_SLOT_BYTES;
}

// Defaults are kept in file units and go through the same conversion as a settings file, so a
// default and the same number read from a file give identical fields.
EngineParams defaultEngineParams() {
    EngineParams params{};
    params.emphasisA = 1.0;
    params.emphasisB = 0.0;
    for (const ParamKey& key : PARAM_KEYS) {
        // The derived pre-emphasis coefficients stay 1 and 0 until PreEmpUS
        // is first applied by a settings file or a host call.
        if (key.rule == ParamRule::Emphasis) {
            // Written directly rather than through setPreEmphasis, which would also set the
            // coefficients.
            params.PreEmpUS = key.defaultValue;
            continue;
        }
        storeFileValue(params, key, key.defaultValue);
    }
    // Comes last because it reads the fields the loop has just filled.
    deriveBandValues(params);
    return params;
}

// Compares the settings that have a key, and nothing derived from them: params.bands and the
// emphasis coefficients don't count. Reals are compared by their bits, so a NaN equals an
// identical NaN and an unchanged setting never looks changed, whereas 0 and -0 count as different.
bool sameSettings(const EngineParams& a, const EngineParams& b) {
    for (const ParamKey& key : paramKeys()) {
        const bool same = key.real != nullptr
                              ? std::bit_cast<uint64_t>(a.*key.real) == std::bit_cast<uint64_t>(b.*key.real)
                              : a.*key.integer == b.*key.integer;
        if (!same) return false;
    }
    return true;
}

}  // namespace vambrix
