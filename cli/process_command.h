// `vambrix process`: one file to another, or several into a folder.
#pragma once

#include "cli/command_line.h"

namespace vambrix::tools {

// Renders every file; a file that fails is reported and the others still
// run. Returns 0 when all succeeded, else the highest failure code.
int runProcess(const ProcessCommand& command);

}  // namespace vambrix::tools
