// `vambrix console`: the console's page for the plug-ins on this machine,
// showing what their status page gives and editing the settings file they
// re-read; and what the console asks of the program (the settings check,
// the presets), shared with `vambrix stream --console`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/console_hooks.h"

namespace vambrix::tools {

struct ConsoleCommand {
    std::string listen = "8090";
    std::optional<std::string> token;
    std::vector<std::string> origins;
    std::optional<std::string> settingsFile;
    std::optional<std::string> statusPage;
};

// What `vambrix check` says about a text, and the presets there are.
console::ConsoleHooks consoleHooks();

// Serves until SIGTERM or SIGINT.
int runConsole(const ConsoleCommand& command);

}  // namespace vambrix::tools
