// `vambrix check`: what a settings file does, and what looks wrong in it.
#pragma once

#include <string>

#include "engine/engine_params.h"
#include "cli/command_line.h"

namespace vambrix::tools {

// Prints each key the file sets with the value it will hold, then the
// warnings. Returns 0, warnings or not; a file that cannot be read is a
// ToolError.
int runCheck(const CheckCommand& command);

// Prints the warnings about the settings file at `path` applied over
// `base`, as `check` gives them.
void warnAboutSettings(const std::string& path, const EngineParams& base);

}  // namespace vambrix::tools
