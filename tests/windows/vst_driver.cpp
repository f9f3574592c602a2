// Drives the built VST plug-in as a host does, for the tests that compare
// builds and watch the message box. Built for Linux and both Windows
// architectures.
//
//   vst_driver construct LIBRARY [HOST_VERSION]
//       enters the plug-in (the host answers HOST_VERSION, 2400 when not
//       given, to audioMasterVersion), prints "constructed" or "refused",
//       and closes the effect
//   vst_driver process LIBRARY INPUT OUTPUT
//       plays INPUT (raw float32 stereo) through processReplacing in host
//       blocks and writes the output the same way
//
// The plug-in reads its settings file at its fixed place.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include "tests/support/vst_test_host.h"
#include "tests/windows/raw_signal.h"

namespace {

using vambrix::testing::HostedEffect;
using vambrix::testing::PluginLibrary;

constexpr int32_t HOST_BLOCK_FRAMES = 512;
constexpr size_t CHANNELS = 2;

// The plug-in's record, checked for the magic a host looks for.
vst2::AEffect* enter(PluginLibrary& library) {
    if (!library.loaded()) throw std::runtime_error(library.error());
    vst2::AEffect* effect = library.enter();
    if (effect != nullptr && effect->magic != vst2::kEffectMagic) {
        throw std::runtime_error("the entry point returned a record without the VST magic");
    }
    return effect;
}

int construct(const char* libraryFile, const char* hostVersion) {
    if (hostVersion != nullptr) vambrix::testing::setHostVersionAnswer(std::atol(hostVersion));
    PluginLibrary library(libraryFile);
    vst2::AEffect* effect = enter(library);
    if (effect == nullptr) {
        std::printf("refused\n");
        return 0;
    }
    std::printf("constructed\n");
    HostedEffect(effect).close();
    return 0;
}

void processBlocks(HostedEffect& effect, std::vector<float>& interleaved) {
    const size_t frames = interleaved.size() / CHANNELS;
    for (size_t start = 0; start < frames; start += HOST_BLOCK_FRAMES) {
        const size_t count = std::min<size_t>(HOST_BLOCK_FRAMES, frames - start);
        std::vector<float> left(count), right(count);
        for (size_t i = 0; i < count; ++i) {
            left[i] = interleaved[CHANNELS * (start + i)];
            right[i] = interleaved[CHANNELS * (start + i) + 1];
        }
        effect.processReplacing(left, right, left, right);
        for (size_t i = 0; i < count; ++i) {
            interleaved[CHANNELS * (start + i)] = left[i];
            interleaved[CHANNELS * (start + i) + 1] = right[i];
        }
    }
}

int process(const char* libraryFile, const char* inputFile, const char* outputFile) {
    std::vector<float> samples = vambrix::testing::readRawSignal(inputFile);
    PluginLibrary library(libraryFile);
    if (!library.loaded()) throw std::runtime_error(library.error());
    const std::unique_ptr<HostedEffect> effect = library.instantiate();
    if (effect == nullptr) throw std::runtime_error("the plug-in refused to load");
    effect->dispatch(vst2::effSetBlockSize, 0, HOST_BLOCK_FRAMES);
    effect->dispatch(vst2::effMainsChanged, 0, 1);
    processBlocks(*effect, samples);
    effect->dispatch(vst2::effMainsChanged, 0, 0);
    vambrix::testing::writeRawSignal(outputFile, samples);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: vst_driver construct LIBRARY [HOST_VERSION]\n"
                 "       vst_driver process LIBRARY INPUT OUTPUT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const bool constructing = std::strcmp(argv[1], "construct") == 0 && argc <= 4;
    const bool processing = std::strcmp(argv[1], "process") == 0 && argc == 5;
    if (!constructing && !processing) return usage();
    try {
        return constructing ? construct(argv[2], argc == 4 ? argv[3] : nullptr)
                            : process(argv[2], argv[3], argv[4]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vst_driver: %s\n", error.what());
        return 1;
    }
}
