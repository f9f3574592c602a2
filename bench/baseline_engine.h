// The engine as it was before the speed work (a fixed commit, built from
// git into the benchmark's build folder under a namespace of its own), so
// that the benchmarks can time and count both engines in one run.
#pragma once

#include <cstdint>
#include <memory>

namespace bench {

class BaselineEngine {
public:
    // Loads the settings file once, as a plug-in does at start-up; the
    // refresh finds no file afterwards.
    explicit BaselineEngine(const char* settingsFile);
    ~BaselineEngine();
    BaselineEngine(const BaselineEngine&) = delete;
    BaselineEngine& operator=(const BaselineEngine&) = delete;

    void processBlock(const float* inL, const float* inR, float* outL, float* outR,
                      int32_t frames);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace bench
