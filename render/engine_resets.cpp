/*
 * Turns the engine's counts of dropped frames and band resets into log text. The two counts are
 * worded separately and joined into one sentence when both are above zero.
 */
#include "render/engine_resets.h"

namespace vambrix::tools {
namespace {

std::string counted(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// `before` must be the earlier look at the same engine, since the counts are subtracted: 5 then 7
// dropped frames give 2.
EngineResets resetsBetween(const EngineResets& before, const EngineResets& after) {
    return {after.droppedFrames - before.droppedFrames, after.bandResets - before.bandResets};
}

std::string resetsText(const EngineResets& resets, uint64_t frames) {
    std::string text;
    // One frame has its own wording because "its output", "it" and the missing "each time" all
    // depend on the number.
    if (resets.droppedFrames == 1)
        text = "the engine could not compute 1 of the " + counted(frames, "frame", "frames") +
               " it ran (its output went beyond a float's range) and wrote it as silence, "
               "starting its chain again from its values at load";
    else if (resets.droppedFrames > 1)
        text = "the engine could not compute " + std::to_string(resets.droppedFrames) + " of the " +
               counted(frames, "frame", "frames") +
               " it ran (their output went beyond a float's range) and wrote them as silence, "
               "starting its chain again from its values at load each time";
    if (resets.bandResets > 0) {
        // After a dropped-frames part the subject becomes "it"; alone, the sentence needs "the
        // engine".
        text += text.empty() ? "the engine" : "; it";
        text += " found values beyond reach in its bands at " +
                counted(resets.bandResets, "settings change", "settings changes") +
                " and started them again from their values at load";
    }
    return text;
}

std::string likelyResetCause(const std::string& settingsName) {
    return "likely cause: settings values far out of range in " + settingsName;
}

}  // namespace vambrix::tools
