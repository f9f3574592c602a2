// What the engine benchmarks share: the program material, the default
// preset as a settings file, and the things being measured behind one
// shape, processBlock(inL, inR, outL, outR, frames).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/band_split.h"
#include "tests/support/temp_folder.h"
#include "engine/engine_state.h"

namespace bench {

struct StereoSignal {
    std::vector<float> left, right;
    int32_t frames() const { return static_cast<int32_t>(left.size()); }
};

// The tests' program signal (noise bursts, tones, clicks and silence at
// changing levels) at the engine's rate, as two channel arrays.
StereoSignal programSignal(int32_t frames);

// The shipped default preset, plus the low-pass switch, as a settings file
// in a folder of its own.
class PresetFile {
public:
    explicit PresetFile(bool lowpass);
    const char* path() const { return file_.c_str(); }

private:
    vambrix::testing::TempFolder folder_{"vambrix-bench-"};
    std::string file_;
};

// This tree's engine, loaded with the settings file once, as a plug-in is
// at start-up; its refresh then finds no file to read or write.
class Engine {
public:
    explicit Engine(const char* settingsFile);
    void processBlock(const float* inL, const float* inR, float* outL, float* outR,
                      int32_t frames);

private:
    std::unique_ptr<vambrix::EngineState> state_;
};

// The program signal of `frames` frames through this tree's engine on the
// default preset (low-pass off) in blocks of `blockFrames`, interleaved as
// the stages after the engine and the meters take it.
std::vector<float> interleavedEngineOutput(int32_t frames, int32_t blockFrames);

// The band split's filter bank alone (low-pass off), as a yardstick: the
// band samples of each frame are all it leaves.
class FilterBank {
public:
    FilterBank();
    void processBlock(const float* inL, const float* inR, float* outL, float* outR,
                      int32_t frames);

private:
    vambrix::EngineParams params_;
    std::unique_ptr<vambrix::BandSplit> split_;
};

}  // namespace bench
