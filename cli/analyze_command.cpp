/*
 * Measures files one after another, printing each failure as it comes, then writes the gathered
 * rows as one table or JSON. The exit code is the highest that any failure carried.
 */
#include "cli/analyze_command.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/json_report.h"
#include "metering/loudness.h"
#include "base/tool_error.h"

namespace vambrix::tools {

int runAnalyze(const AnalyzeCommand& command) {
    std::vector<LoudnessRow> rows;
    int worstExit = 0;
    for (const std::string& file : command.files) {
        try {
            rows.push_back({file, file, measureFile(file)});
        } catch (const ToolError& error) {
            printError(error.what());
            worstExit = std::max(worstExit, error.exitCode());
        }
    }
    // When no file could be measured nothing is printed here, not even an empty JSON list.
    if (!rows.empty())
        std::fputs((command.json ? loudnessJson(rows) : loudnessTable(rows)).c_str(), stdout);
    return worstExit;
}

}  // namespace vambrix::tools
