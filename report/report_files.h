// Where the reports go, and writing them: each under a temporary name
// beside its final one, renamed once complete.
#pragma once

#include <string>

namespace vambrix::report {

// NAME.EXT -> NAME.report.html in the same folder.
std::string reportPathFor(const std::string& output);

// Throws ToolError naming `path` when it cannot be written; a file left
// unfinished never takes the final name.
void writeReportFile(const std::string& path, const std::string& text);

}  // namespace vambrix::report
