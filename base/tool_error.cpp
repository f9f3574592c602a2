/*
 * Reports an error as one prefixed line.
 */
#include "base/tool_error.h"

#include <cstdio>

namespace vambrix::tools {

void printError(const std::string& message) {
    // Without a newline, find() gives npos and the whole message is kept.
    const std::string firstLine = message.substr(0, message.find('\n'));
    std::fprintf(stderr, "vambrix: error: %s\n", firstLine.c_str());
}

}  // namespace vambrix::tools
