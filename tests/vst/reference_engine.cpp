/*
 * Runs stereo blocks through an engine called directly. Both public calls share runBlock and
 * differ only in the flag that makes the engine overwrite the output or add to it.
 */
#include "tests/vst/reference_engine.h"

#include "engine/engine.h"

namespace vambrix::testing {
namespace {

constexpr const char* REFERENCE_STATUS_PAGE = "reference-status.html";

// The frame count comes from in.left alone, so the other three arrays must be at least that long.
void runBlock(LoadedEngine& engine, const StereoBlock& in, StereoBlock& out,
              int32_t accumulate) {
    engine.processBlock(in.left.data(), in.right.data(), out.left.data(), out.right.data(),
                        static_cast<int32_t>(in.left.size()), accumulate);
}

}  // namespace

StereoBlock filledBlock(int32_t frames, float value) {
    const auto size = static_cast<std::size_t>(frames);
    return {std::vector<float>(size, value), std::vector<float>(size, value)};
}

LoadedEngine referenceEngine(const std::filesystem::path& settingsFile) {
    return {settingsFile.string(), (settingsFile.parent_path() / REFERENCE_STATUS_PAGE).string()};
}

void processReplacing(LoadedEngine& engine, const StereoBlock& in, StereoBlock& out) {
    runBlock(engine, in, out, REPLACE_OUTPUT);
}

// What out holds beforehand counts here, so fill it first.
void process(LoadedEngine& engine, const StereoBlock& in, StereoBlock& out) {
    runBlock(engine, in, out, ADD_TO_OUTPUT);
}

}  // namespace vambrix::testing
