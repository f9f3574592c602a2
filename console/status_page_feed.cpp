/*
 * Turns the plug-ins' status page into the console's live JSON, reading the file afresh on each
 * poll. live() starts from an answer that says nothing is running and returns it with the noPlugin
 * alarm when the file is absent or does not parse. Otherwise it fills in the readings and lets the
 * file's age decide whether a plug-in is running.
 */
#include "console/status_page_feed.h"

#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>
#include <utility>

namespace vambrix::console {
namespace {

using nlohmann::json;

// The page is a few hundred bytes; a bigger file is something else.
constexpr std::streamsize STATUS_PAGE_MAX = 64 * 1024;

// Reads the number right behind the first occurrence of the label. from_chars skips no spaces, so
// the label must include the one before the number: "AGC: " on "AGC: -3.5" gives -3.5.
std::optional<double> numberAfter(std::string_view text, std::string_view label) {
    const size_t at = text.find(label);
    if (at == std::string_view::npos) return std::nullopt;
    const char* start = text.data() + at + label.size();
    double value = 0.0;
    const auto [end, error] = std::from_chars(start, text.data() + text.size(), value);
    if (error != std::errc() || end == start) return std::nullopt;
    return value;
}

}  // namespace

std::optional<StatusReading> parseStatusPage(std::string_view text) {
    StatusReading reading;
    const std::optional<double> agc = numberAfter(text, "AGC: ");
    if (!agc) return std::nullopt;
    reading.agcDb = *agc;
    for (int band = 0; band < BANDS; ++band) {
        // Bands count from 0 here and from 1 on the page.
        const std::string label = "Comp " + std::to_string(band + 1) + ": ";
        const size_t at = text.find(label);
        if (at == std::string_view::npos) return std::nullopt;
        // Each dash is one decibel: "Comp 2: ----" gives 4 for the second band, and no dash gives
        // 0. A missing label, unlike missing dashes, rejects the whole page.
        size_t dashes = 0;
        for (size_t i = at + label.size(); i < text.size() && text[i] == '-'; ++i) ++dashes;
        reading.bandReductionDb[band] = static_cast<int>(dashes);
    }
    return reading;
}

StatusPageFeed::StatusPageFeed(std::string statusPage, std::string settingsFile)
    : statusPage_(std::move(statusPage)), settingsFile_(std::move(settingsFile)) {}

json StatusPageFeed::live() {
    std::lock_guard lock(mutex_);
    json live = {{"running", false},
                 {"engine", {{"agcDb", nullptr}, {"compressorDb", json::array()}}},
                 {"alarms", json::object()},
                 {"settings", {{"source", settingsFile_}, {"file", settingsFile_},
                               {"lastRefresh", nullptr}}},
                 {"statusPage", statusPage_}};
    struct stat info {};
    if (::stat(statusPage_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        live["alarms"]["noPlugin"] = true;
        return live;
    }
    // Whole milliseconds: 12 s and 345678901 ns become 12345.
    const int64_t writtenMs = int64_t{info.st_mtim.tv_sec} * 1000 + info.st_mtim.tv_nsec / 1000000;
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    std::ifstream in(statusPage_, std::ios::binary);
    std::string text(STATUS_PAGE_MAX, '\0');
    in.read(text.data(), STATUS_PAGE_MAX);
    // Cut to what was read. If the file could not be opened this leaves an empty text, which fails
    // to parse and ends in the noPlugin answer below.
    text.resize(static_cast<size_t>(in.gcount()));
    const std::optional<StatusReading> reading = parseStatusPage(text);
    if (!reading) {
        live["alarms"]["noPlugin"] = true;
        return live;
    }
    json bands = json::array();
    for (const int db : reading->bandReductionDb) bands.push_back(db);
    // An age of exactly 3 s still counts as running, 3.001 s does not. A stale page keeps its last
    // readings in the answer, with running false and the alarm up.
    const bool stale = static_cast<double>(nowMs - writtenMs) / 1000.0 > STATUS_STALE_SECONDS;
    live["running"] = !stale;
    live["engine"] = {{"agcDb", reading->agcDb}, {"compressorDb", bands}};
    live["alarms"]["noPlugin"] = stale;
    live["settings"]["lastRefresh"] = writtenMs;
    return live;
}

}  // namespace vambrix::console
