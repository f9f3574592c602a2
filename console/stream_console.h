// The console of `vambrix stream`: its meters, fed by the audio path, and
// its server, which writes the settings file the stream re-reads.
#pragma once

#include <memory>
#include <string>

#include "console/console_hooks.h"
#include "console/console_server.h"
#include "console/live_meters.h"
#include "console/settings_store.h"

namespace vambrix::console {

struct StreamConsoleOptions {
    ConsoleConfig server;
    std::string settingsFile;  // the file the stream re-reads and the console writes
    std::string presetName;    // the preset under the file, "" for none
    std::string presetText;
    double deadAirSeconds = 10.0;
    double ceilingDbtp = 0.0;  // the output level the alarm watches
    int channels = 2;
    int rate = 44100;
};

class StreamConsole {
public:
    // Starts the meter thread and the server; throws std::runtime_error
    // when the server cannot listen.
    StreamConsole(const StreamConsoleOptions& options, ConsoleHooks hooks);
    ~StreamConsole();

    LiveMeters& meters() { return *meters_; }
    std::string pageAddress() const { return server_->pageAddress(); }
    const std::string& token() const { return server_->token(); }
    int port() const { return server_->port(); }
    bool tokenOnEveryRequest() const { return server_->tokenOnEveryRequest(); }

    // Ends the server's and the meters' threads and closes the socket.
    void stop();

private:
    nlohmann::json live() const;
    nlohmann::json history() const;

    StreamConsoleOptions options_;
    std::unique_ptr<LiveMeters> meters_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<ConsoleServer> server_;
};

// What the page says about the file it writes.
std::string settingsFileNote(const std::string& path, bool fixedPath, bool fileExists,
                             const std::string& presetName);

}  // namespace vambrix::console
