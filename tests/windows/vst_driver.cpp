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

#include "tests/support/shared_library.h"
#include "tests/windows/raw_signal.h"
#include "vst/vst2_abi.h"

namespace {

constexpr intptr_t DEFAULT_HOST_VERSION = 2400;
constexpr float HOST_SAMPLE_RATE = 44100.0f;
constexpr int32_t HOST_BLOCK_FRAMES = 512;
constexpr size_t CHANNELS = 2;

intptr_t gHostVersion = DEFAULT_HOST_VERSION;

intptr_t VST_CALLBACK hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*,
                                   float) {
    return opcode == vst2::audioMasterVersion ? gHostVersion : 0;
}

using EntryPoint = vst2::AEffect*(VST_CALLBACK*)(vst2::audioMasterCallback);

vst2::AEffect* enter(const vambrix::test::SharedLibrary& library) {
    void* entry = library.find("VSTPluginMain");
    if (entry == nullptr) entry = library.symbol("main");
    vst2::AEffect* effect = reinterpret_cast<EntryPoint>(entry)(hostCallback);
    if (effect != nullptr && effect->magic != vst2::kEffectMagic) {
        throw std::runtime_error("the entry point returned a record without the VST magic");
    }
    return effect;
}

intptr_t dispatch(vst2::AEffect* effect, int32_t opcode, intptr_t value = 0, float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, 0, value, nullptr, opt);
}

int construct(const char* libraryFile, const char* hostVersion) {
    if (hostVersion != nullptr) gHostVersion = std::atol(hostVersion);
    const vambrix::test::SharedLibrary library(libraryFile);
    vst2::AEffect* effect = enter(library);
    if (effect == nullptr) {
        std::printf("refused\n");
        return 0;
    }
    std::printf("constructed\n");
    dispatch(effect, vst2::effClose);
    return 0;
}

void processBlocks(vst2::AEffect* effect, std::vector<float>& interleaved) {
    std::vector<float> left(HOST_BLOCK_FRAMES);
    std::vector<float> right(HOST_BLOCK_FRAMES);
    const size_t frames = interleaved.size() / CHANNELS;
    for (size_t start = 0; start < frames; start += HOST_BLOCK_FRAMES) {
        const size_t count = std::min<size_t>(HOST_BLOCK_FRAMES, frames - start);
        for (size_t i = 0; i < count; ++i) {
            left[i] = interleaved[CHANNELS * (start + i)];
            right[i] = interleaved[CHANNELS * (start + i) + 1];
        }
        float* inputs[] = {left.data(), right.data()};
        float* outputs[] = {left.data(), right.data()};
        effect->processReplacing(effect, inputs, outputs, static_cast<int32_t>(count));
        for (size_t i = 0; i < count; ++i) {
            interleaved[CHANNELS * (start + i)] = left[i];
            interleaved[CHANNELS * (start + i) + 1] = right[i];
        }
    }
}

int process(const char* libraryFile, const char* inputFile, const char* outputFile) {
    std::vector<float> samples = vambrix::test::readRawSignal(inputFile);
    const vambrix::test::SharedLibrary library(libraryFile);
    vst2::AEffect* effect = enter(library);
    if (effect == nullptr) throw std::runtime_error("the plug-in refused to load");
    dispatch(effect, vst2::effOpen);
    dispatch(effect, vst2::effSetSampleRate, 0, HOST_SAMPLE_RATE);
    dispatch(effect, vst2::effSetBlockSize, HOST_BLOCK_FRAMES);
    dispatch(effect, vst2::effMainsChanged, 1);
    processBlocks(effect, samples);
    dispatch(effect, vst2::effMainsChanged, 0);
    dispatch(effect, vst2::effClose);
    vambrix::test::writeRawSignal(outputFile, samples);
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
