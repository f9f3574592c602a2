/*
 * Turns loudness rows and per-file results into the text of a JSON document. Both public functions
 * build an ordered tree, so keys print in the order they are assigned here, and share rowsValue
 * for the measurements. Names go in as raw bytes through putName, and the final dump repairs what
 * is not UTF-8, so dumped must be the way out for any tree built here.
 */
#include "cli/json_report.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace vambrix::tools {
namespace {

using Json = nlohmann::ordered_json;

constexpr double HUNDREDTHS = 100.0;

// Figures to two decimals, as the table shows them; null when not finite.
Json figure(double value) {
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(value)) return nullptr;
    // For example -14.236 is scaled to -1423.6, rounded to -1424 and returned as -14.24.
    return std::round(value * HUNDREDTHS) / HUNDREDTHS;
}

// The library's serializer is the validator: with its default strict handling, dump throws
// type_error on a byte sequence that is not UTF-8.
bool isUtf8(const std::string& text) {
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

std::string hexOf(const std::string& bytes) {
    std::string hex;
    // Two digits and the terminating null.
    char pair[3];
    // Unsigned matters: a negative char would widen to ffffffe9, which the buffer would cut to
    // "ff" where "e9" is meant.
    for (unsigned char b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return hex;
}

// The name as text, and its bytes as well where they are not UTF-8.
void putName(Json& object, const std::string& key, const std::string& name) {
    object[key] = name;
    if (!isUtf8(name)) object[key + "_hex"] = hexOf(name);
}

Json rowsValue(const std::vector<LoudnessRow>& rows) {
    Json array = Json::array();
    for (const LoudnessRow& row : rows) {
        const LoudnessFigures& f = row.figures;
        Json o = Json::object();
        o["label"] = row.label;
        putName(o, "file", row.file);
        // A recording that is too short loses its integrated loudness and range, but its peaks are
        // still reported below.
        o["integrated_lufs"] = f.tooShort ? nullptr : figure(f.integratedLufs);
        o["loudness_range_lu"] = f.tooShort ? nullptr : figure(f.rangeLu);
        o["true_peak_dbtp"] = figure(f.truePeakDbtp);
        o["sample_peak_dbfs"] = figure(f.samplePeakDbfs);
        // The target fields appear together or not at all.
        if (row.targetLufs && row.targetGainDb) {
            o["target_lufs"] = figure(*row.targetLufs);
            o["target_gain_db"] = figure(*row.targetGainDb);
            o["target_measuring_passes"] = row.targetMeasuringPasses;
        }
        if (row.encodings > 0) o["encodings"] = row.encodings;
        if (f.tooShort) o["too_short"] = true;
        array.push_back(std::move(o));
    }
    return array;
}

// Bytes that are not UTF-8 (in a message that quotes a name) become U+FFFD.
std::string dumped(const Json& report) {
    // Strict handling would throw here on the raw names putName stores.
    return report.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string loudnessJson(const std::vector<LoudnessRow>& rows) {
    Json report = Json::object();
    report["measurements"] = rowsValue(rows);
    return dumped(report);
}

std::string filesJson(const std::vector<FileEntry>& entries) {
    Json files = Json::array();
    for (const FileEntry& entry : entries) {
        Json o = Json::object();
        putName(o, "input", entry.input);
        putName(o, "output", entry.output);
        // A failed entry carries its reason and no measurements, so readers should look at the
        // status first.
        if (!entry.done) {
            o["status"] = "failed";
            o["reason"] = entry.reason;
        } else {
            o["status"] = "done";
            o["engine_dropped_frames"] = entry.engineDroppedFrames;
            o["engine_band_resets"] = entry.engineBandResets;
            o["measurements"] = rowsValue(entry.rows);
        }
        files.push_back(std::move(o));
    }
    Json report = Json::object();
    report["files"] = std::move(files);
    return dumped(report);
}

}  // namespace vambrix::tools
