// The one kind of failure the renderer reports: a line naming the file and
// the reason, and the exit code the program ends with.
#pragma once

#include <stdexcept>
#include <string>

#include "base/exit_codes.h"

namespace vambrix::tools {

// The one error line of the program, "vambrix: error: " and the first line
// of `message`, on standard error.
void printError(const std::string& message);

class ToolError : public std::runtime_error {
public:
    ToolError(const std::string& file, const std::string& reason, int exitCode = EXIT_FILE_ERROR)
        : std::runtime_error(file + ": " + reason), exitCode_(exitCode) {}

    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

}  // namespace vambrix::tools
