#include "tests/vst/reference_engine.h"

#include <cmath>
#include <numbers>
#include <random>

#include "engine/engine.h"

namespace vambrix::testhost {
namespace {

constexpr double TONE_LOW_HZ = 110.0, TONE_HIGH_HZ = 3520.0;
constexpr double TONE_AMPLITUDE = 0.25;
constexpr double SWELL_HZ = 0.7;
constexpr double NOISE_AMPLITUDE = 0.02;
constexpr double RIGHT_DETUNE = 1.01;
constexpr const char* REFERENCE_STATUS_PAGE = "reference-status.html";

void runBlock(testing::LoadedEngine& engine, const StereoBlock& in, StereoBlock& out,
              int32_t accumulate) {
    engine.processBlock(in.left.data(), in.right.data(), out.left.data(), out.right.data(),
                        static_cast<int32_t>(in.left.size()), accumulate);
}

}  // namespace

StereoBlock testSignal(int32_t frames, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-NOISE_AMPLITUDE, NOISE_AMPLITUDE);
    StereoBlock block;
    for (int32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / SAMPLE_RATE;
        const double swell = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * SWELL_HZ * t);
        auto tones = [&](double detune) {
            return TONE_AMPLITUDE * swell *
                   (std::sin(2 * std::numbers::pi * TONE_LOW_HZ * detune * t) +
                    std::sin(2 * std::numbers::pi * TONE_HIGH_HZ * detune * t));
        };
        block.left.push_back(static_cast<float>(tones(1.0) + noise(random)));
        block.right.push_back(static_cast<float>(tones(RIGHT_DETUNE) + noise(random)));
    }
    return block;
}

StereoBlock filledBlock(int32_t frames, float value) {
    const auto size = static_cast<std::size_t>(frames);
    return {std::vector<float>(size, value), std::vector<float>(size, value)};
}

testing::LoadedEngine referenceEngine(const std::filesystem::path& settingsFile) {
    return {settingsFile.string(), (settingsFile.parent_path() / REFERENCE_STATUS_PAGE).string()};
}

void processReplacing(testing::LoadedEngine& engine, const StereoBlock& in, StereoBlock& out) {
    runBlock(engine, in, out, REPLACE_OUTPUT);
}

void process(testing::LoadedEngine& engine, const StereoBlock& in, StereoBlock& out) {
    runBlock(engine, in, out, ADD_TO_OUTPUT);
}

}  // namespace vambrix::testhost
