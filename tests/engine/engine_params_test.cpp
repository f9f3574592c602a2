// The parameters a freshly loaded engine holds, and the unit conversions
// that produce them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/band_compressors.h"
#include "engine/engine_params.h"
#include "engine/engine_state.h"
#include "engine/frame.h"
#include "tests/engine/support/engine_fixture.h"

namespace vambrix {
namespace {

// Every key in the order the settings reader compares them, with the value
// held at load to ten significant digits.
struct HeldAtLoad {
    std::string_view key;
    double value;
};
// Row i is compared with key i of the engine's table, so a new key needs its row at the same
// place. The values are those held after conversion, not those of a settings file: FinalGain's
// 1.584893192 is 10^(4/20), from 4 dB, and b1_detect_time's 0.9988668556 is exp(-1 / (0.02 x
// 44100)), from 0.02 s.
const std::vector<HeldAtLoad> HELD_AT_LOAD = {
    {"StFilter", 0}, {"OutSwitchB1", 0}, {"OutSwitchB2", 0}, {"OutSwitchB3", 0},
    {"OutSwitchB4", 0}, {"OutSwitchB5", 0}, {"AGC_release", 1.000000522},
    {"AGC_threshold", 0.5623413252}, {"AGC_threshold_gate", 0.01},
    {"AGC_attack", 0.9999986947}, {"AGC_maxamp", 10}, {"AGC_detect_time", 0.9999773245},
    {"in_drive", 5.623413252}, {"stereo_b2", 1}, {"stereo_b3", 1}, {"stereo_b4", 1},
    {"stereo_b5", 1}, {"b1_detect_time", 0.9988668556}, {"b2_detect_time", 0.9988668556},
    {"b3_detect_time", 0.9988668556}, {"b4_detect_time", 0.9988668556},
    {"b5_detect_time", 0.9988668556}, {"b3_gain_average_t", 0.9999433123},
    {"b4_gain_average_t", 0.9999433123}, {"b5_gain_average_t", 0.9999433123},
    {"b1_threshold", 0.1258925412}, {"b2_threshold", 0.177827941},
    {"b3_threshold", 0.1412537545}, {"b4_threshold", 0.1122018454},
    {"b5_threshold", 0.07943282347}, {"bx_threshold_gate", 0.01}, {"Coupling21", 0.4},
    {"Coupling23", 0.32}, {"Coupling24", 0.13}, {"Coupling25", 0.09}, {"Coupling31", 0.35},
    {"Coupling32", 0.79}, {"Coupling34", 0.4}, {"Coupling35", 0.14}, {"Coupling41", 0.25},
    {"Coupling42", 0.5}, {"Coupling43", 0.62}, {"Coupling45", 0.35},
    {"b1_release", 0.9999773245}, {"b2_release", 0.9999773245}, {"b3_release", 0.9999773245},
    {"b4_release", 0.9999773245}, {"b5_release", 0.9999773245},
    {"bx_release_gate", 0.9999992441}, {"b1_limiter_threshold", 0.1995262315},
    {"b2_limiter_threshold", 0.2818382931}, {"b3_limiter_threshold", 0.316227766},
    {"b4_limiter_threshold", 0.316227766}, {"b5_limiter_threshold", 0.2511886432},
    {"b1_output_mix", 1}, {"b2_output_mix", 1}, {"b3_output_mix", 1}, {"b4_output_mix", 1},
    {"b5_output_mix", 1}, {"FinalGain", 1.584893192}, {"final_threshold", 0.977237221},
    {"final_average_t", 0.9995465881}, {"final_slowrelease", 0.9999546496},
    {"GateLevelDetector_detecttime", 0.9995465881}, {"Compressor1Hold", 22050},
    {"Compressor2Hold", 22050}, {"Compressor3Hold", 22050}, {"Compressor4Hold", 22050},
    {"Compressor5Hold", 22050}, {"PreEmpUS", 0}, {"detectorlookahead3", 661},
    {"detectorlookahead4", 661}, {"detectorlookahead5", 661},
};

// Ten significant digits leave at most half a unit of the tenth digit.
constexpr double TEN_DIGITS = 5.000001e-10;

// Exact for 0 and for values the table writes with all their digits; else
// within half a unit of the tenth significant digit.
void expectTenDigits(double held, double expected) {
    // Zero has to leave here, because its logarithm below would be minus infinity.
    if (expected == 0 || expected == std::trunc(expected)) {
        EXPECT_EQ(held, expected);
        return;
    }
    // The power of ten of the leading digit: 1 for 5.623413252 and 0.1 for 0.1258925412, so the
    // second is allowed a tenth of the first's error.
    const double scale = std::pow(10.0, std::floor(std::log10(std::fabs(expected))));
    EXPECT_NEAR(held, expected, TEN_DIGITS * scale);
}

// Follows the integer pointer if the key has one, otherwise the real one. An int32_t fits a double
// exactly, so nothing is lost for counts.
double heldValue(const EngineParams& params, const ParamKey& key) {
    if (key.integer != nullptr) return params.*key.integer;
    return params.*key.real;
}

TEST(EngineParamsAtLoad, EveryKeyHoldsItsDefaultInTableOrder) {
    const EngineParams params = defaultEngineParams();
    const auto keys = paramKeys();
    // Stops the test on a mismatch, because the loop uses one index for both tables and would run
    // past the end of the shorter one.
    ASSERT_EQ(keys.size(), HELD_AT_LOAD.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(std::string(HELD_AT_LOAD[i].key));
        EXPECT_EQ(keys[i].key, HELD_AT_LOAD[i].key) << "key table order at " << i;
        expectTenDigits(heldValue(params, keys[i]), HELD_AT_LOAD[i].value);
    }
}

// The frame loop compares the first KEY_FIELD_BYTES bytes of two records to
// tell that their settings are the same: a key whose field lay beyond them
// could change unnoticed.
TEST(EngineParamsLayout, EveryKeysFieldLiesBeforeTheDerivedValues) {
    const EngineParams params{};
    // The fields are known here just as pointers to members, which offsetof does not take, so the
    // offset is measured as the distance from the start of a real record.
    const char* record = reinterpret_cast<const char*>(&params);
    for (const ParamKey& key : paramKeys()) {
        const char* field = key.real != nullptr
                                ? reinterpret_cast<const char*>(&(params.*key.real))
                                : reinterpret_cast<const char*>(&(params.*key.integer));
        const size_t size = key.real != nullptr ? sizeof(double) : sizeof(int32_t);
        // Compares the end of the field, not its start, so a field that straddles the limit fails
        // too.
        EXPECT_LE(static_cast<size_t>(field - record) + size, KEY_FIELD_BYTES) << key.key;
    }
}

TEST(EngineParamsAtLoad, ThePreEmphasisCoefficientsStartAtOneAndZero) {
    const EngineParams p = defaultEngineParams();
    EXPECT_EQ(p.PreEmpUS, 0.0);
    EXPECT_EQ(p.emphasisA, 1.0);
    EXPECT_EQ(p.emphasisB, 0.0);
    // 0.0 and -0.0 compare equal, so the line above cannot tell them apart; the sign bit can.
    // Setting the pre-emphasis to 0 explicitly gives the negative zero instead, as a test further
    // down shows.
    EXPECT_FALSE(std::signbit(p.emphasisB)) << "at load emphasisB is a plain zero";
}

TEST(EngineParamsAtLoad, CompressorSmoothingIsATimeConstantOf120thSecond) {
    // 1/120 s is 367.5 samples at 44100 per second, and exp(-1/367.5) is the factor per sample.
    // The next line pins the resulting double itself, so a change in how it is worked out shows
    // even in the last digit.
    EXPECT_EQ(COMP_SMOOTH_COEF, std::exp(-120.0 / 44100));
    EXPECT_EQ(COMP_SMOOTH_COEF, 0.9972826103700763);
}

// An engine in static storage, as each plug-in holds its own, initialised
// while the program loads and touched by no test but the one below.
EngineState gEngineHeldAsAPluginDoes;

// An object at namespace scope may be set up before the statics of other source files, so its
// defaults must not need one of those to be ready. The comparison is with defaults made while the
// test runs, when that setting up is over.
TEST(EngineParamsAtLoad, AnEngineHeldAsAPluginDoesStartsWithTheDefaults) {
    const EngineParams fresh = defaultEngineParams();
    for (const ParamKey& key : paramKeys()) {
        SCOPED_TRACE(std::string(key.key));
        EXPECT_EQ(heldValue(gEngineHeldAsAPluginDoes.params, key), heldValue(fresh, key));
    }
    EXPECT_EQ(gEngineHeldAsAPluginDoes.refreshCounter, 0);
    // A gain of 1 is 0 dB: the AGC starts out neither raising nor lowering the signal.
    EXPECT_EQ(gEngineHeldAsAPluginDoes.signal.input.agcGain, 1.0);
}

// One number as a settings file gives it, and what the engine holds after the rule's conversion,
// written to ten significant digits.
struct ConversionCase {
    ParamRule rule;
    double fileValue;
    double held;
};

// Has no default branch, so a compiler can warn when a rule is added without a name here.
const char* ruleName(ParamRule rule) {
    switch (rule) {
        case ParamRule::Level: return "Level";
        case ParamRule::Time: return "Time";
        case ParamRule::RisingRate: return "RisingRate";
        case ParamRule::FallingRate: return "FallingRate";
        case ParamRule::Plain: return "Plain";
        case ParamRule::Count: return "Count";
        case ParamRule::Lookahead: return "Lookahead";
        case ParamRule::Emphasis: return "Emphasis";
    }
    return "?";
}

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// ConversionCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << ruleName(c.rule) << " " << c.fileValue << " -> " << c.held;
}

// Both tests below run once for each case in the list, one for the way in and one for the way
// there and back.
class FileValueConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(FileValueConversion, GivesTheHeldValue) {
    const ConversionCase c = GetParam();
    expectTenDigits(convertFileValue(c.rule, c.fileValue), c.held);
}

// What a settings check or a form writes back: the file value again, to
// the digits the conversion keeps, with its sign (a rate of 0 is 0, not -0).
TEST_P(FileValueConversion, ComesBackToTheFileValue) {
    const ConversionCase c = GetParam();
    const double back = fileValueOfField(c.rule, convertFileValue(c.rule, c.fileValue));
    // The tolerance is 1e-9 for values up to 1 and grows with larger ones: 3e-8 for 30 s. Without
    // the fmax, a file value of 0 would be allowed no error at all.
    EXPECT_NEAR(back, c.fileValue, 1e-9 * std::fmax(1.0, std::fabs(c.fileValue)));
    // The comparison above takes 0 and -0 as equal, so the sign is checked separately.
    EXPECT_EQ(std::signbit(back), std::signbit(c.fileValue));
}

// Rates in dB per second become a factor per sample: 0.5 rising gives 10^(0.5 / 20 / 44100) =
// 1.000001305, and falling has the opposite sign in the exponent, 0.9999986947. Levels are
// 10^(dB/20), so 15 dB is held as 5.623413252. The counts, lookaheads and pre-emphasis have tests
// of their own below.
INSTANTIATE_TEST_SUITE_P(
    Rules, FileValueConversion,
    ::testing::Values(
        // A time of 0 s gives exp(-inf) = 0: the memory follows at once.
        ConversionCase{ParamRule::Time, 0.0, 0.0},
        // A negative time gives a coefficient above 1.
        ConversionCase{ParamRule::Time, -1.0, 1.000022676},
        ConversionCase{ParamRule::Time, 0.02, 0.9988668556},
        ConversionCase{ParamRule::Time, 30.0, 0.9999992441},
        ConversionCase{ParamRule::Level, 0.0, 1.0},
        ConversionCase{ParamRule::Level, -12.0, 0.2511886432},
        ConversionCase{ParamRule::Level, 15.0, 5.623413252},
        ConversionCase{ParamRule::RisingRate, 0.2, 1.000000522},
        // 0.5 dB/s, the rate that switches the AGC off.
        ConversionCase{ParamRule::RisingRate, 0.5, 1.000001305},
        ConversionCase{ParamRule::FallingRate, 0.5, 0.9999986947},
        ConversionCase{ParamRule::RisingRate, 0.0, 1.0},
        ConversionCase{ParamRule::FallingRate, 0.0, 1.0},
        ConversionCase{ParamRule::Plain, -2.5, -2.5}));

// Returns a reference into the engine's key table, which must therefore outlive the call. A
// misspelt name throws and fails the test that asked for it, instead of testing some other key.
const ParamKey& keyNamed(std::string_view name) {
    for (const ParamKey& key : paramKeys()) {
        if (key.key == name) return key;
    }
    throw std::runtime_error("no key " + std::string(name));
}

// The file value is a double, since a settings file may give a fraction or a number beyond the
// limits even for an integer key.
struct IntegerCase {
    std::string_view key;
    double fileValue;
    int32_t held;
};

void PrintTo(const IntegerCase& c, std::ostream* os) {
    *os << c.key << " " << c.fileValue << " -> " << c.held;
}

class IntegerKeyStore : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerKeyStore, KeepsTheIntegerPartWithinItsLimits) {
    const IntegerCase c = GetParam();
    EngineParams params = defaultEngineParams();
    const ParamKey& key = keyNamed(c.key);
    storeFileValue(params, key, c.fileValue);
    // Goes through the integer pointer without a check, so the cases may name integer keys alone.
    EXPECT_EQ(params.*key.integer, c.held);
}

// The fraction is cut off, not rounded: 100.9 is held as 100. Hold counts have no lower limit here
// and keep -4, whereas lookaheads are held between 0 and 2200: 5000 becomes 2200, 2199 stays, and
// -7 becomes 0.
INSTANTIATE_TEST_SUITE_P(
    CountsAndLookaheads, IntegerKeyStore,
    ::testing::Values(IntegerCase{"Compressor2Hold", 100.9, 100},
                      IntegerCase{"Compressor3Hold", -4.0, -4},
                      IntegerCase{"detectorlookahead4", 5000, 2200},
                      IntegerCase{"detectorlookahead4", 2200, 2200},
                      IntegerCase{"detectorlookahead4", 2199, 2199},
                      IntegerCase{"detectorlookahead3", 0, 0},
                      // Held inside the line so that no detector tap leaves it.
                      IntegerCase{"detectorlookahead5", -7, 0}));

// 50 microseconds at 44100 samples per second is 50 x 0.000001 x 44100 = 2.205 samples, which
// gives A = 1 + 2.205 and B = -2.205. The expected values are exact doubles, so multiplying in
// another order may already fail the test by its rounding.
TEST(PreEmphasis, FiftyMicrosecondsGivesTheFirstOrderCoefficients) {
    EngineParams params = defaultEngineParams();
    setPreEmphasis(params, 50.0);
    EXPECT_EQ(params.PreEmpUS, 50.0);
    EXPECT_EQ(params.emphasisA, 3.2049999999999996);
    EXPECT_EQ(params.emphasisB, -2.2049999999999996);
}

// Writing 0 gives the same numbers as at load apart from the sign of B, so code that compares the
// bytes of two records sees a difference where a comparison of values sees none.
TEST(PreEmphasis, ZeroMicrosecondsWrittenGivesANegativeZero) {
    EngineParams params = defaultEngineParams();
    setPreEmphasis(params, 0.0);
    EXPECT_EQ(params.emphasisA, 1.0);
    EXPECT_EQ(params.emphasisB, 0.0);
    EXPECT_TRUE(std::signbit(params.emphasisB)) << "-1 x 0 x 0.000001 x 44100 is -0";
}

// Runs one engine until its memories hold a signal, resets it, and then feeds it the same input as
// a new engine. Whatever the reset left behind has the chance to show up as a difference in the
// output.
TEST(EngineReset, AResetEngineRunsLikeAFreshlyLoadedOne) {
    auto used = loadEngine();
    used->params.OutSwitchB1 = 1.0;
    for (int i = 0; i < 5000; ++i) {
        const StereoValue ignored = runSignalFrame(*used, 0.3 * std::sin(i * 0.01), 0.1);
        (void)ignored;
    }
    // Set by hand, so that the check for 0 below cannot pass just because the counter had not
    // moved.
    used->refreshCounter = 1234;
    resetEngineToLoad(*used);

    auto fresh = loadEngine();
    EXPECT_EQ(used->refreshCounter, 0);
    EXPECT_EQ(used->params.OutSwitchB1, 0.0);
    // Both engines get the same change after the reset, so it cannot be the cause of a difference
    // between them.
    testing::openAllOutputSwitches(used->params);
    testing::openAllOutputSwitches(fresh->params);
    // 6000 frames are well beyond the longest lookahead of 2200, so an old sample left in such a
    // delay has time to come out.
    for (int i = 0; i < 6000; ++i) {
        const double x = 0.5 * std::sin(i * 0.03);
        const StereoValue a = runSignalFrame(*used, x, -x);
        const StereoValue b = runSignalFrame(*fresh, x, -x);
        // Equality is exact because both engines do the same arithmetic on the same input. The
        // assertion stops at the first frame that differs, which is the one worth looking at.
        ASSERT_EQ(a.left, b.left) << "frame " << i;
        ASSERT_EQ(a.right, b.right) << "frame " << i;
    }
}

}  // namespace
}  // namespace vambrix
