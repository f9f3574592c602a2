// `vambrix analyze`: the loudness of existing files.
#pragma once

#include "cli/command_line.h"

namespace vambrix::tools {

// Prints the loudness table of each file; a file that cannot be measured
// is reported and the others still are. Returns 0 when all were measured.
int runAnalyze(const AnalyzeCommand& command);

}  // namespace vambrix::tools
