// A fixed amount of engine work (60 s of program-like stereo, default
// preset values with all bands on, in 512-frame blocks) for counting
// instructions with callgrind:
//   valgrind --tool=callgrind build-bench/bench/vambrix_bench_fixed
// Prints a checksum of the output so the work cannot be optimised away.
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "settings/refresh.h"
#include "tools/demo_signal.h"

int main() {
    constexpr int32_t frames = 60 * vambrix::SAMPLE_RATE;
    constexpr int32_t block = 512;
    // No settings file: the refresh finds nothing to read or write.
    const vambrix::SettingsPaths noFiles = {"", ""};
    const auto state = vambrix::loadEngine();
    vambrix::EngineParams& p = state->params;
    p.OutSwitchB1 = p.OutSwitchB2 = p.OutSwitchB3 = p.OutSwitchB4 = p.OutSwitchB5 = 1.0;

    const std::vector<float> interleaved = vambrix::tools::demoSignal(frames, vambrix::SAMPLE_RATE);
    std::vector<float> left(frames), right(frames);
    for (int32_t n = 0; n < frames; ++n) {
        left[n] = interleaved[2 * static_cast<size_t>(n)];
        right[n] = interleaved[2 * static_cast<size_t>(n) + 1];
    }
    for (int32_t pos = 0; pos + block <= frames; pos += block) {
        vambrix::processBlock(*state, &left[pos], &right[pos], &left[pos], &right[pos], block,
                              vambrix::REPLACE_OUTPUT, vambrix::SettingsRefresh{&noFiles});
    }
    double checksum = 0.0;
    for (int32_t n = 0; n < frames; ++n) checksum += left[n] - right[n];
    std::printf("frames %d checksum %.17g\n", frames, checksum);
    return 0;
}
