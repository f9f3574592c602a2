// The console of the plug-ins: what their status page gives (the AGC gain
// with one decimal and each band's gain reduction in whole decibels,
// rewritten at every settings refresh, about once a second), read from the
// page's file when the console is polled.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/engine_params.h"

namespace vambrix::console {

struct StatusReading {
    double agcDb = 0.0;
    int bandReductionDb[BANDS] = {};
};

// The page's text as the engine writes it; nothing when it is no status
// page.
std::optional<StatusReading> parseStatusPage(std::string_view text);

// A page not rewritten for this long belongs to no running plug-in.
inline constexpr double STATUS_STALE_SECONDS = 3.0;

class StatusPageFeed {
public:
    StatusPageFeed(std::string statusPage, std::string settingsFile);

    // The live readings as the page's JSON.
    nlohmann::json live();

private:
    std::string statusPage_;
    std::string settingsFile_;
    std::mutex mutex_;
};

}  // namespace vambrix::console
