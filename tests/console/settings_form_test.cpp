// The settings as the page edits them: the file written from the values
// reads back, key by key, as the very same settings; values the page
// sends are refused with a line naming the key.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "cli/settings_report.h"
#include "console/settings_form.h"
#include "render/presets.h"
#include "settings/settings_reader.h"

namespace vambrix::console {
namespace {

using nlohmann::json;

// Fits the settings check of the command-line tools to the hook the console calls: settings become
// pairs of key and value, warnings become printed lines. The keys are copied into strings, so the
// report does not lean on the check's result, which ends with the call. The other hooks keep their
// defaults.
ConsoleHooks checkHooks() {
    ConsoleHooks hooks;
    hooks.check = [](std::string_view text) {
        const tools::SettingsCheck check = tools::checkSettingsText(text, defaultEngineParams());
        SettingsReport report;
        for (const auto& setting : check.settings)
            report.settings.emplace_back(std::string(setting.key), setting.value);
        for (const tools::SettingsWarning& warning : check.warnings)
            report.warnings.push_back(tools::warningLine(warning));
        return report;
    };
    return hooks;
}

TEST(SettingsForm, TheFileWrittenFromAPresetsValuesHoldsThePresetsSettings) {
    // Every shipped preset, through the values the page shows, to a
    // complete file and back into the engine: the same settings, bit for
    // bit but for what 10 significant digits leave of a converted value.
    for (const tools::Preset& preset : tools::shippedPresets()) {
        // The preset takes two ways into the engine's parameters: straight from its text, and
        // through the values and the file written from them. Both start from the same defaults, so
        // a key lost on the second way shows as a difference wherever the preset changes it.
        const SettingValues values = valuesInForce(checkHooks(), {std::string(preset.text)});
        const std::string text = settingsFileText(values, "test");
        EngineParams fromPreset = defaultEngineParams(), fromFile = defaultEngineParams();
        readSettingsText(fromPreset, preset.text);
        readSettingsText(fromFile, text);
        for (const ParamKey& key : paramKeys()) {
            // A key points either to an integer field or to a real one. Integers must match
            // exactly.
            if (key.integer != nullptr) {
                EXPECT_EQ(fromFile.*key.integer, fromPreset.*key.integer) << preset.name << " " << key.key;
            } else {
                const double a = fromPreset.*key.real, b = fromFile.*key.real;
                // Ten significant digits are off by at most 5e-10 of the value, so 1e-9 leaves
                // room. For a held 0 the tolerance is 0 too, and it must come back exactly.
                EXPECT_NEAR(b, a, std::abs(a) * 1e-9) << preset.name << " " << key.key;
            }
        }
        EXPECT_TRUE(checkHooks().check(text).warnings.empty()) << preset.name;
    }
}

// The number goes through the settings reader and is compared in the form the engine holds,
// 10^(x/20) for a gain in dB. -1/3 has no short decimal form, so too few written digits would show
// in the result.
TEST(SettingsForm, NumbersAreWrittenSoThatTheyReadBackExactly) {
    for (const double x : {0.1, -0.2, 1e-300, 123456789.125, 22050.0, -1.0 / 3.0}) {
        EngineParams params = defaultEngineParams();
        readSettingsText(params, "FinalGain = " + numberText(x));
        EXPECT_EQ(params.FinalGain, std::pow(10.0, x / 20.0)) << numberText(x);
    }
}

// The message in each case is the beginning of the expected line, which starts with the key, so a
// user can tell which value was refused. The values sit just or far outside a range, have a
// fraction where a whole number is needed, or are no number at all. Spelling counts: "finalgain"
// is not "FinalGain".
TEST(SettingsForm, RefusesWhatIsNoSettingWithALineNamingTheKey) {
    const SettingValues base = valuesInForce(checkHooks(), {});
    struct Case {
        json values;
        const char* message;
    };
    // The JSON library turns a braced pair of a string and a value into an object with that key.
    // The last case passes an array to show that something other than an object is refused as a
    // whole.
    const Case cases[] = {
        {{{"b1_threshold", 99}}, "b1_threshold: 99 dB is outside its range; it takes values between -30 and -5"},
        {{{"b1_threshold", -31}}, "b1_threshold: -31 dB is outside"},
        {{{"Compressor1Hold", 1.5}}, "Compressor1Hold: a whole number of frames"},
        {{{"Compressor1Hold", -1}}, "Compressor1Hold: -1 frames is outside its range; it takes values at least 0"},
        {{{"detectorlookahead3", 2201}}, "detectorlookahead3: 2201 frames is outside its range; it takes values between 0 and 2200"},
        {{{"AGC_detect_time", -0.5}}, "AGC_detect_time: -0.5 s is outside"},
        {{{"FinalGain", "4"}}, "FinalGain: not a number"},
        {{{"FinalGain", nullptr}}, "FinalGain: not a number"},
        {{{"finalgain", 4}}, "finalgain: not a settings key"},
        {json::array(), "values: an object"},
    };
    for (const Case& c : cases) {
        try {
            valuesFromRequest(c.values, base);
            ADD_FAILURE() << c.values.dump() << " was taken";
        } catch (const std::invalid_argument& error) {
            // Searching backwards from position 0 can match just there, so a result of 0 means the
            // message starts with the expected text.
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u)
                << c.values.dump() << ": " << error.what();
        }
    }
}

TEST(SettingsForm, TakesValuesInRangeAndAValueAlreadyInForceBeyondAKnobsSpan) {
    SettingValues base = valuesInForce(checkHooks(), {});
    // The request is laid over the base: keys that are sent replace its values and the rest carry
    // over.
    const SettingValues edited =
        valuesFromRequest({{"b1_threshold", -5}, {"Coupling21", 3.5}, {"OutSwitchB1", 1}}, base);
    EXPECT_EQ(edited.at("b1_threshold"), -5);
    EXPECT_EQ(edited.at("Coupling21"), 3.5) << "a key no knob drives has only check's range";
    EXPECT_EQ(edited.at("b2_threshold"), base.at("b2_threshold")) << "a key not sent keeps its value";
    base["b1_threshold"] = -40;  // a preset's value below the knob's span
    // -40 lies outside the knob's -30 to -5, yet it passes because it equals the value in force.
    // Without this exception, sending back an unedited value would be refused.
    EXPECT_NO_THROW(valuesFromRequest({{"b1_threshold", -40}}, base));
}

TEST(SettingsForm, TheKeyTableGivesEveryKeyItsGroupUnitAndRange) {
    const json keys = keyTable();
    ASSERT_EQ(keys.size(), paramKeys().size());
    // Gives a JSON null for a name that is not in the table.
    auto find = [&](const char* name) {
        for (const json& key : keys)
            if (key["key"] == name) return key;
        return json();
    };
    const json threshold = find("b1_threshold");
    EXPECT_EQ(threshold["unit"], "dB");
    // "knob" means the limits are the span of the key's knob; "check" means they come from the
    // settings check, as with the lookahead's 2200.
    EXPECT_EQ(threshold["range"], "knob");
    EXPECT_EQ(threshold["low"], -30.0);
    EXPECT_EQ(threshold["high"], -5.0);
    const json lookahead = find("detectorlookahead3");
    EXPECT_EQ(lookahead["range"], "check");
    EXPECT_EQ(lookahead["high"], 2200.0);
    EXPECT_TRUE(lookahead["integer"].get<bool>());
    const json coupling = find("Coupling21");
    // A key without limits carries nulls, so that no limit cannot be mistaken for a limit of 0.
    EXPECT_TRUE(coupling["low"].is_null());
    EXPECT_TRUE(coupling["high"].is_null());
    for (const json& key : keys) EXPECT_FALSE(key["group"].get<std::string>().empty()) << key["key"];
}

}  // namespace
}  // namespace vambrix::console
