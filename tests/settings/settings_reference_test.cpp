// The README's reference of the settings file lists every key of the key
// table, with its unit and default as the table holds them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/engine_params.h"

namespace vambrix {
namespace {

std::string readmeText() {
    std::ifstream in(std::string(VAMBRIX_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string expectedRowStart(const ParamKey& key) {
    char defaultText[64];
    std::snprintf(defaultText, sizeof defaultText, "%g", key.defaultValue);
    std::string unit(ruleUnit(key.rule));
    if (unit.empty()) unit = "number";
    return "| `" + std::string(key.key) + "` | " + unit + " | " + defaultText + " |";
}

TEST(SettingsReference, ReadmeListsEveryKeyWithItsUnitAndDefault) {
    const std::string readme = readmeText();
    ASSERT_FALSE(readme.empty()) << "README.md not found";
    for (const ParamKey& key : paramKeys()) {
        EXPECT_NE(readme.find(expectedRowStart(key)), std::string::npos)
            << "README has no row starting " << expectedRowStart(key);
    }
}

}  // namespace
}  // namespace vambrix
