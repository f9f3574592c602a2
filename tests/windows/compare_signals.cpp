// Compares two raw float32 stereo signals sample for sample (bit for bit)
// and says where they first part. The reference must carry sound, so that
// two silent outputs never pass as equal.
//
//   compare_signals REFERENCE CANDIDATE
//
// Exit 0 when every sample is the same and the reference is not silent.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "tests/windows/raw_signal.h"

namespace {

constexpr size_t CHANNELS = 2;
constexpr double SAMPLE_RATE = 44100.0;
// Below this peak (about -60 dBFS) the reference counts as silent.
constexpr double SILENCE_PEAK = 0.001;
constexpr int MISMATCHES_SHOWN = 5;

bool sameBits(float a, float b) {
    uint32_t bitsA = 0;
    uint32_t bitsB = 0;
    std::memcpy(&bitsA, &a, sizeof a);
    std::memcpy(&bitsB, &b, sizeof b);
    return bitsA == bitsB;
}

void reportMismatch(size_t index, float reference, float candidate) {
    const size_t frame = index / CHANNELS;
    std::printf("  frame %zu (%.4f s) %s: %.9g vs %.9g\n", frame,
                static_cast<double>(frame) / SAMPLE_RATE, index % CHANNELS == 0 ? "left" : "right",
                static_cast<double>(reference), static_cast<double>(candidate));
}

size_t countMismatches(const std::vector<float>& reference, const std::vector<float>& candidate,
                       double& largest) {
    size_t mismatches = 0;
    largest = 0.0;
    for (size_t i = 0; i < reference.size(); ++i) {
        if (sameBits(reference[i], candidate[i])) continue;
        if (mismatches < MISMATCHES_SHOWN) reportMismatch(i, reference[i], candidate[i]);
        ++mismatches;
        largest = std::max(largest, std::fabs(static_cast<double>(reference[i]) - candidate[i]));
    }
    return mismatches;
}

double peakOf(const std::vector<float>& samples) {
    double peak = 0.0;
    for (float s : samples) peak = std::max(peak, std::fabs(static_cast<double>(s)));
    return peak;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: compare_signals REFERENCE CANDIDATE\n");
        return 2;
    }
    std::vector<float> reference;
    std::vector<float> candidate;
    try {
        reference = vambrix::testing::readRawSignal(argv[1]);
        candidate = vambrix::testing::readRawSignal(argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "compare_signals: %s\n", error.what());
        return 1;
    }
    if (reference.size() != candidate.size()) {
        std::printf("compare_signals: %s has %zu samples, %s has %zu\n", argv[1], reference.size(),
                    argv[2], candidate.size());
        return 1;
    }
    const double peak = peakOf(reference);
    if (!(peak >= SILENCE_PEAK)) {
        std::printf("compare_signals: %s is silent (peak %g), nothing to compare\n", argv[1], peak);
        return 1;
    }
    double largest = 0.0;
    const size_t mismatches = countMismatches(reference, candidate, largest);
    std::printf("compare_signals: %zu samples, peak %.6f, %zu differ (largest difference %g)\n",
                reference.size(), peak, mismatches, largest);
    return mismatches == 0 ? 0 : 1;
}
