/*
 * Serves the plug-ins' console from the calling thread until a stop signal ends the wait, and
 * builds the hooks through which a console checks settings text and lists presets. runConsole
 * settles the two file paths first, then fills the configuration, then makes the store and the
 * feed, and last the server that uses them. Failures in the listen address or in starting the
 * server go through consoleError, so they leave as a ToolError with the refused exit code.
 */
#include "cli/console_command.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "base/stop_signal.h"
#include "base/tool_error.h"
#include "cli/settings_report.h"
#include "console/console_server.h"
#include "console/settings_store.h"
#include "console/status_page_feed.h"
#include "console/stream_console.h"
#include "render/presets.h"
#include "settings/settings_paths.h"

namespace vambrix::tools {
namespace {

// Splits the message at its first ": " into subject and explanation: "port: out of range" gives
// "port" and "out of range", with colon + 2 stepping over both separator characters. Without a
// separator the whole text becomes the explanation.
ToolError consoleError(const std::exception& error) {
    const std::string text = error.what();
    const size_t colon = text.find(": ");
    if (colon == std::string::npos) return ToolError("vambrix console", text, EXIT_REFUSED);
    return ToolError(text.substr(0, colon), text.substr(colon + 2), EXIT_REFUSED);
}

}  // namespace

console::ConsoleHooks consoleHooks() {
    console::ConsoleHooks hooks;
    hooks.check = [](std::string_view text) {
        // The text is checked over the engine's defaults, with no preset beneath it.
        const SettingsCheck check = checkSettingsText(text, defaultEngineParams());
        console::SettingsReport report;
        for (const SettingsCheck::Setting& setting : check.settings)
            report.settings.emplace_back(std::string(setting.key), setting.value);
        for (const SettingsWarning& warning : check.warnings)
            report.warnings.push_back(warningLine(warning));
        return report;
    };
    hooks.presets = [] {
        std::vector<console::PresetChoice> choices;
        for (const Preset* preset : availablePresets())
            choices.push_back({std::string(preset->name), std::string(presetSummary(*preset)),
                               std::string(preset->text)});
        return choices;
    };
    return hooks;
}

int runConsole(const ConsoleCommand& command) {
    catchStopSignals();
    const SettingsPaths& fixed = fixedSettingsPaths();
    const std::string settingsFile = command.settingsFile.value_or(fixed.settingsFile);
    const std::string statusPage = command.statusPage.value_or(fixed.statusPage);
    // An empty path here means that neither the option nor the fixed paths gave one.
    if (settingsFile.empty() || statusPage.empty())
        throw ToolError("vambrix console", "no home folder to find the plug-ins' files in; name "
                                           "them with --settings and --status", EXIT_REFUSED);
    console::ConsoleConfig config;
    try {
        config.listen = console::parseListenAddress(command.listen);
    } catch (const std::invalid_argument& error) {
        throw consoleError(error);
    }
    config.token = command.token.value_or("");
    config.publicOrigins = command.origins;
    config.mode = "plug-ins";
    // With an error code passed in, is_regular_file returns false for a missing or unreachable
    // file where the other overload could throw.
    std::error_code error;
    config.settingsNote = console::settingsFileNote(
        settingsFile, !command.settingsFile, std::filesystem::is_regular_file(settingsFile, error), "");
    if (!command.settingsFile)
        config.settingsNote += " The plug-ins re-read it about once a second.";
    console::SettingsStore store(settingsFile, "");
    console::StatusPageFeed feed(statusPage, settingsFile);
    // The first feed captures the local `feed` by reference, so it must outlive the server. Being
    // declared earlier, it is destroyed later.
    console::ConsoleFeeds feeds{[&feed] { return feed.live(); },
                                [] { return nlohmann::json::object(); }};
    std::unique_ptr<console::ConsoleServer> server;
    try {
        server = std::make_unique<console::ConsoleServer>(config, feeds, consoleHooks(), store);
    } catch (const std::runtime_error& failed) {
        throw consoleError(failed);
    }
    std::fprintf(stderr, "vambrix console: the plug-ins' status page %s and settings file %s\n",
                 statusPage.c_str(), settingsFile.c_str());
    std::fprintf(stderr, "vambrix console: console at %s\n", server->pageAddress().c_str());
    // A token given on the command line is not echoed.
    if (server->tokenOnEveryRequest() && !command.token)
        std::fprintf(stderr, "vambrix console: console token %s\n", server->token().c_str());
    // The stop signals reach this thread only while it waits: on a pipe
    // nothing is ever written to.
    int never[2];
    // Both ends stay open during the wait: closing the write end early would make poll report a
    // hang-up on the read end.
    if (::pipe(never) != 0) throw ToolError("vambrix console", "cannot make a pipe to wait on");
    while (waitUntilReady(never[0], POLLIN)) {
    }
    ::close(never[0]);
    ::close(never[1]);
    server->stop();
    std::fprintf(stderr, "vambrix console: stopped by %s\n", stopSignal() == SIGINT ? "SIGINT" : "SIGTERM");
    return EXIT_DONE;
}

}  // namespace vambrix::tools
