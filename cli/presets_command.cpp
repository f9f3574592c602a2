/*
 * Prints the available presets one to a line, name first, then summary.
 */
#include "cli/presets_command.h"

#include <cstdio>
#include <string_view>

#include "base/exit_codes.h"
#include "render/presets.h"

namespace vambrix::tools {

int runListPresets() {
    constexpr int NAME_WIDTH = 10;
    for (const Preset* preset : availablePresets()) {
        const std::string_view summary = presetSummary(*preset);
        // The precisions bound both views, which need not end in a null; names over ten characters
        // are not cut.
        std::printf("%-*.*s %.*s\n", NAME_WIDTH, static_cast<int>(preset->name.size()),
                    preset->name.data(), static_cast<int>(summary.size()), summary.data());
    }
    return EXIT_DONE;
}

}  // namespace vambrix::tools
