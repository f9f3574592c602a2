// Reads a text as a settings file, from a file of its own in a temporary
// folder, over the parameters a freshly loaded engine holds.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/engine_params.h"
#include "settings/settings_reader.h"
#include "tests/support/temp_folder.h"

namespace vambrix::testing {

// Every field of the two records equal, the derived coefficients included.
inline void expectSameParams(const EngineParams& actual, const EngineParams& expected) {
    for (const ParamKey& key : paramKeys()) {
        if (key.integer != nullptr) {
            EXPECT_EQ(actual.*key.integer, expected.*key.integer) << key.key;
        } else {
            EXPECT_EQ(actual.*key.real, expected.*key.real) << key.key;
        }
    }
    EXPECT_EQ(actual.emphasisA, expected.emphasisA);
    EXPECT_EQ(actual.emphasisB, expected.emphasisB);
}

inline EngineParams paramsFromSettingsText(std::string_view text) {
    const TempFolder folder;
    const std::string path = folder.file("Vambrix.in");
    writeTextFile(path, text);
    EngineParams params = defaultEngineParams();
    readSettingsFile(params, path.c_str());
    return params;
}

}  // namespace vambrix::testing
