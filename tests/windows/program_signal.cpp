// Writes the tests' program signal (noise bursts, tones, clicks and silence
// at changing levels) as raw little-endian float32 frames (left, right) at
// 44100 Hz, for the drivers of every build to play.
//
//   program_signal OUTPUT [SECONDS]    (60 s when SECONDS is not given)

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "tests/support/program_signal.h"
#include "tests/windows/raw_signal.h"

namespace {

constexpr double RATE = 44100.0;
constexpr double DEFAULT_SECONDS = 60.0;
constexpr double MAX_SECONDS = 3600.0;
constexpr uint32_t SEED = 1;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: program_signal OUTPUT [SECONDS]\n");
        return 2;
    }
    const double seconds = argc == 3 ? std::atof(argv[2]) : DEFAULT_SECONDS;
    if (!(seconds > 0.0 && seconds <= MAX_SECONDS)) {
        std::fprintf(stderr, "program_signal: SECONDS must be above 0 and at most %g, got '%s'\n",
                     MAX_SECONDS, argv[2]);
        return 2;
    }
    const vambrix::testing::StereoBuffer signal =
        vambrix::testing::programSignal(static_cast<int32_t>(std::lround(seconds * RATE)), SEED);
    std::vector<float> interleaved;
    interleaved.reserve(2 * signal.left.size());
    for (size_t n = 0; n < signal.left.size(); ++n) {
        interleaved.push_back(signal.left[n]);
        interleaved.push_back(signal.right[n]);
    }
    try {
        vambrix::testing::writeRawSignal(argv[1], interleaved);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "program_signal: %s\n", error.what());
        return 1;
    }
    return 0;
}
