// The shipped presets: written so that a settings reader takes each line
// as meant, and the default one exactly the engine's defaults with every
// band switched on.
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_params.h"
#include "renderer_fixture.h"
#include "settings/number_text.h"
#include "settings/settings_reader.h"
#include "render/presets.h"

namespace vambrix::tools {
// Test names show the preset's name.
void PrintTo(const Preset& preset, std::ostream* os) { *os << preset.name; }
}  // namespace vambrix::tools

namespace vambrix::tools::test {
namespace {

constexpr double SWITCHED_ON = 1.0;
constexpr int32_t POISON_COUNT = -777;

EngineParams defaultsWithBandsOn() {
    EngineParams params = defaultEngineParams();
    for (double EngineParams::*sw :
         {&EngineParams::OutSwitchB1, &EngineParams::OutSwitchB2, &EngineParams::OutSwitchB3,
          &EngineParams::OutSwitchB4, &EngineParams::OutSwitchB5})
        params.*sw = SWITCHED_ON;
    return params;
}

// Every field holds a value no key's default gives, so a key the text does
// not set shows up as a difference.
EngineParams poisonedParams() {
    EngineParams params{};
    for (const ParamKey& key : paramKeys()) {
        if (key.integer != nullptr) params.*key.integer = POISON_COUNT;
        else params.*key.real = std::numeric_limits<double>::quiet_NaN();
    }
    params.emphasisA = params.emphasisB = std::numeric_limits<double>::quiet_NaN();
    return params;
}

void expectSameValues(const EngineParams& got, const EngineParams& want) {
    for (const ParamKey& key : paramKeys()) {
        if (key.integer != nullptr) EXPECT_EQ(got.*key.integer, want.*key.integer) << key.key;
        else EXPECT_EQ(got.*key.real, want.*key.real) << key.key;  // as numbers: -0 == 0
    }
    EXPECT_EQ(got.emphasisA, want.emphasisA);
    EXPECT_EQ(got.emphasisB, want.emphasisB);
}

bool isKey(const std::string& token) {
    for (const ParamKey& key : paramKeys())
        if (key.key == token) return true;
    return false;
}

TEST(DefaultPreset, ShippedFileSetsEveryKeyToTheDefaultsWithBandsOn) {
    EngineParams params = poisonedParams();
    readSettingsFile(params, defaultPresetPath().c_str());
    expectSameValues(params, defaultsWithBandsOn());
}

// Every shipped preset, built in as shipped: each key once, as
// `key = number`, and no comment word equal to a key (one would shift the
// reading of what follows it).
class ShippedPresetTest : public ::testing::TestWithParam<Preset> {};

TEST_P(ShippedPresetTest, BuiltInTextIsTheFileAndSetsEveryKeyOnce) {
    const Preset& preset = GetParam();
    const std::string text = readText(presetPath(std::string(preset.name)));
    EXPECT_EQ(std::string(preset.text), text);
    EXPECT_FALSE(presetSummary(preset).empty());

    std::istringstream words(text);
    std::vector<std::string> tokens;
    for (std::string token; words >> token;) tokens.push_back(token);
    std::map<std::string, int> seen;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!isKey(tokens[i])) continue;
        ++seen[tokens[i]];
        ASSERT_LT(i + 2, tokens.size()) << tokens[i] << " ends the file";
        EXPECT_EQ(tokens[i + 1], "=") << tokens[i];
        EXPECT_TRUE(!isKey(tokens[i + 2]) &&
                    std::isdigit(static_cast<unsigned char>(tokens[i + 2].back())))
            << tokens[i] << " is not followed by a number";
        i += 2;
    }
    for (const ParamKey& key : paramKeys()) EXPECT_EQ(seen[std::string(key.key)], 1) << key.key;
}

INSTANTIATE_TEST_SUITE_P(Presets, ShippedPresetTest, ::testing::ValuesIn(shippedPresets()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vambrix::tools::test
