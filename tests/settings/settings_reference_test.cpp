// The README's reference of the settings file is the key table itself:
// the same keys in the same order, each row with the table's unit, default,
// heading and meaning.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_params.h"

namespace vambrix {
namespace {

std::string readmeText() {
    std::ifstream in(std::string(VAMBRIX_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The README row of a key, whole: key, unit, default, heading and meaning,
// all from the key table.
std::string expectedRow(const ParamKey& key) {
    char defaultText[64];
    std::snprintf(defaultText, sizeof defaultText, "%g", key.defaultValue);
    std::string unit(ruleUnit(key.rule));
    if (unit.empty()) unit = "number";
    return "| `" + std::string(key.key) + "` | " + unit + " | " + defaultText + " | " +
           std::string(key.group) + " | " + std::string(key.meaning) + " |";
}

// The rows of the table that follows the heading "### Every key", up to the
// first line that is not a table row.
std::vector<std::string> readmeKeyRows(const std::string& readme) {
    std::istringstream in(readme.substr(readme.find("### Every key")));
    std::vector<std::string> rows;
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        const bool isRow = line.rfind("| `", 0) == 0;
        if (isRow) rows.push_back(line);
        if (inTable && !isRow && line.rfind("|", 0) != 0) break;
        inTable = inTable || line.rfind("|", 0) == 0;
    }
    return rows;
}

TEST(SettingsReference, TheReadmeKeyTableIsTheKeyTableRowForRow) {
    const std::string readme = readmeText();
    ASSERT_NE(readme.find("### Every key"), std::string::npos) << "README.md has no key table";
    const std::vector<std::string> rows = readmeKeyRows(readme);
    ASSERT_EQ(rows.size(), paramKeys().size()) << "a row for every key, and no other";
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expectedRow(paramKeys()[i]));
}

}  // namespace
}  // namespace vambrix
