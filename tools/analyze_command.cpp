#include "tools/analyze_command.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tools/loudness.h"
#include "tools/presets.h"
#include "tools/tool_error.h"

namespace vambrix::tools {

int runAnalyze(const AnalyzeCommand& command) {
    std::vector<LoudnessRow> rows;
    int worstExit = 0;
    for (const std::string& file : command.files) {
        try {
            rows.push_back({file, file, measureFile(file)});
        } catch (const ToolError& error) {
            printError(error.what());
            // The highest code wins, whatever the order of the failures.
            worstExit = std::max(worstExit, error.exitCode());
        }
    }
    // When no file could be measured, stdout stays empty, with JSON too.
    if (!rows.empty())
        std::fputs((command.json ? loudnessJson(rows) : loudnessTable(rows)).c_str(), stdout);
    return worstExit;
}

int runListPresets() {
    constexpr int NAME_WIDTH = 10;
    for (const Preset& preset : shippedPresets()) {
        const std::string_view summary = presetSummary(preset);
        std::printf("%-*.*s %.*s\n", NAME_WIDTH, static_cast<int>(preset.name.size()),
                    preset.name.data(), static_cast<int>(summary.size()), summary.data());
    }
    return 0;
}

}  // namespace vambrix::tools
