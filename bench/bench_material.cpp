/*
 * Builds the inputs of the benchmarks and wraps the code they measure. PresetFile writes a
 * settings file that Engine reads in its constructor; later blocks refresh with empty paths, which
 * keeps settings files out of the measured calls. interleavedEngineOutput() chains the signal, the
 * preset and the engine for benchmarks of later stages.
 */
#include "bench_material.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "engine/engine.h"
#include "settings/refresh.h"
#include "tests/support/program_signal.h"

namespace bench {
namespace {

constexpr uint32_t PROGRAM_SEED = 1;

}  // namespace

StereoSignal programSignal(int32_t frames) {
    vambrix::testing::StereoBuffer signal = vambrix::testing::programSignal(frames, PROGRAM_SEED);
    return {std::move(signal.left), std::move(signal.right)};
}

// folder_ is declared before file_, so the folder exists by the time the path in it is formed.
PresetFile::PresetFile(bool lowpass) : file_(folder_.file("Vambrix.in")) {
    std::filesystem::copy_file(std::filesystem::path(VAMBRIX_PRESETS_DIR) / "default.in", file_);
    // The leading newline starts a fresh line even if the preset does not end in one. The
    // temporary stream closes, and so flushes, at the end of the statement, before an engine can
    // read the file.
    std::ofstream(file_, std::ios::app) << "\nStFilter = " << (lowpass ? 1 : 0) << "\n";
}

namespace {
// Empty paths name no file.
const vambrix::SettingsPaths NO_FILES = {"", ""};
}  // namespace

Engine::Engine(const char* settingsFile) : state_(vambrix::loadEngine()) {
    vambrix::refreshSettings(*state_, {settingsFile, ""});
}

void Engine::processBlock(const float* inL, const float* inR, float* outL, float* outR,
                          int32_t frames) {
    vambrix::processBlock(*state_, inL, inR, outL, outR, frames, vambrix::REPLACE_OUTPUT,
                          vambrix::SettingsRefresh{&NO_FILES});
}

FilterBank::FilterBank()
    : params_(vambrix::defaultEngineParams()), split_(std::make_unique<vambrix::BandSplit>()) {}

void FilterBank::processBlock(const float* inL, const float* inR, float* outL, float* outR,
                              int32_t frames) {
    for (int32_t n = 0; n < frames; ++n) {
        double left = inL[n], right = inR[n];
        vambrix::runBandSplit(*split_, params_, left, right);
        // The array has one sample per band for the current frame, so it is read before the next
        // call.
        const double* band = split_->band;
        outL[n] = static_cast<float>(band[vambrix::BAND2L] + band[vambrix::BAND4L]);
        outR[n] = static_cast<float>(band[vambrix::BAND3R] + band[vambrix::BAND5R]);
    }
}

std::vector<float> interleavedEngineOutput(int32_t frames, int32_t blockFrames) {
    StereoSignal signal = programSignal(frames);
    const PresetFile preset(false);
    Engine engine(preset.path());
    // The engine works in place and takes whole blocks only: 1000 frames in blocks of 512 leave
    // frames 512 to 999 as the program signal. blockFrames must be above 0, or the loop does not
    // advance.
    for (int32_t pos = 0; pos + blockFrames <= frames; pos += blockFrames)
        engine.processBlock(&signal.left[pos], &signal.right[pos], &signal.left[pos],
                            &signal.right[pos], blockFrames);
    std::vector<float> out(2 * static_cast<size_t>(frames));
    for (int32_t n = 0; n < frames; ++n) {
        out[2 * static_cast<size_t>(n)] = signal.left[n];
        out[2 * static_cast<size_t>(n) + 1] = signal.right[n];
    }
    return out;
}

}  // namespace bench
