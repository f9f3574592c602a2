// The README's table of host knobs lists every knob of the parameter table
// with its name and unit.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "knobs/knob_table.h"

namespace vambrix::knobs {
namespace {

std::string readmeText() {
    std::ifstream in(std::string(VAMBRIX_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(KnobReference, ReadmeListsEveryKnobWithItsNameAndUnit) {
    const std::string readme = readmeText();
    ASSERT_FALSE(readme.empty()) << "README.md not found";
    for (int32_t index = 0; index < HOST_PARAMETER_COUNT; ++index) {
        const std::string row = "\n| " + std::to_string(index) + " | " +
                                std::string(parameterName(index)) + " | " +
                                std::string(parameterLabel(index)) + " | ";
        EXPECT_NE(readme.find(row), std::string::npos) << "README has no row starting" << row;
    }
}

}  // namespace
}  // namespace vambrix::knobs
