// Reads a text as a settings file, from a file of its own in a temporary
// folder, over the parameters a freshly loaded engine holds.
#pragma once

#include <string>
#include <string_view>

#include "engine/engine_params.h"
#include "settings/settings_reader.h"
#include "tests/engine/support/temp_folder.h"

namespace vambrix::testing {

inline EngineParams paramsFromSettingsText(std::string_view text) {
    const TempFolder folder;
    const std::string path = folder.file("Vambrix.in");
    writeTextFile(path, text);
    EngineParams params = defaultEngineParams();
    readSettingsFile(params, path.c_str());
    return params;
}

}  // namespace vambrix::testing
