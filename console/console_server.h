// The console's web server: the page and its files, the live readings,
// the settings form, and the changes (apply, undo, preset, A/B), on
// threads of its own. Nothing in it is called from the audio path.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/console_hooks.h"
#include "console/request_guard.h"
#include "console/settings_store.h"

namespace vambrix::console {

struct ConsoleConfig {
    ListenAddress listen;
    std::string token;  // generated when empty
    std::vector<std::string> publicOrigins;
    // "stream" or "plug-ins": what the page calls the processor it shows.
    std::string mode = "stream";
    // The file the console writes, and what writing it does, for the page.
    std::string settingsNote;
    // Texts under the settings file (a preset the program runs on), whose
    // values are in force where the file sets none.
    std::vector<std::string> baseTexts;
};

struct ConsoleFeeds {
    // The live readings, as the page's JSON; called at every poll.
    std::function<nlohmann::json()> live;
    // The loudness history.
    std::function<nlohmann::json()> history;
};

// Limits on what a client may send and how long it may take.
inline constexpr size_t MAX_REQUEST_BODY = 64 * 1024;
inline constexpr int REQUEST_TIMEOUT_SECONDS = 5;

class ConsoleServer {
public:
    // Binds at once: throws std::runtime_error with a line naming the
    // address when it cannot.
    ConsoleServer(ConsoleConfig config, ConsoleFeeds feeds, ConsoleHooks hooks,
                  SettingsStore& store);
    ~ConsoleServer();
    ConsoleServer(const ConsoleServer&) = delete;
    ConsoleServer& operator=(const ConsoleServer&) = delete;

    // The address to open, with the token where every request needs it.
    std::string pageAddress() const;
    // Whether every request needs the token (then print it).
    bool tokenOnEveryRequest() const;
    int port() const;
    const std::string& token() const;

    // Closes the socket, ends every thread; also done by the destructor.
    void stop();

    // Wall time (milliseconds since the epoch) of the last change the
    // console wrote, 0 before any.
    int64_t lastChangeMs() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Milliseconds since the epoch.
int64_t wallClockMs();

}  // namespace vambrix::console
