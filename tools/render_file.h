// Renders one audio file through the engine into another file of the same
// kind.
#pragma once

#include <string>

#include "tools/engine_host.h"

namespace vambrix::tools {

struct RenderJob {
    std::string input;
    std::string output;
    EngineSettings engine;
    // Printed on standard error once the input and the output are open.
    std::string startNote;
};

// Throws ToolError naming the file at fault; a failed render leaves no
// file under the output's name.
void renderFile(const RenderJob& job);

}  // namespace vambrix::tools
