// A small VST 2 host for the tests: loads a plug-in library (dlopen on
// Linux, LoadLibrary on Windows), enters it through its exported entry
// point and drives it only through the AEffect record, as a host
// application does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/shared_library.h"
#include "vst/vst2_abi.h"

namespace vambrix::testing {

// What the host answers to audioMasterVersion (2400 unless a test changes it).
void setHostVersionAnswer(intptr_t version);

// The host callback every effect loaded here receives.
intptr_t VST_CALLBACK hostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index,
                                   intptr_t value, void* ptr, float opt);

class HostedEffect {
public:
    explicit HostedEffect(vst2::AEffect* effect) : effect_(effect) {}
    ~HostedEffect();
    HostedEffect(const HostedEffect&) = delete;
    HostedEffect& operator=(const HostedEffect&) = delete;

    vst2::AEffect& record() { return *effect_; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0,
                      void* ptr = nullptr, float opt = 0.0f);
    // A text the effect writes for opcode (name, label, display, ...).
    std::string text(int32_t opcode, int32_t index = 0);

    void setParameter(int32_t index, float v);
    float getParameter(int32_t index);

    // Stereo blocks; the outputs keep what they hold where the effect does
    // not write.
    void processReplacing(const std::vector<float>& inL, const std::vector<float>& inR,
                          std::vector<float>& outL, std::vector<float>& outR);
    void process(const std::vector<float>& inL, const std::vector<float>& inR,
                 std::vector<float>& outL, std::vector<float>& outR);

    // effClose; the record is gone afterwards.
    void close();

private:
    vst2::AEffect* effect_;
};

class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool loaded() const { return entry_ != nullptr; }
    const std::string& error() const { return error_; }

    // Calls the entry point; null when the plug-in refuses.
    vst2::AEffect* enter();
    // The same, wrapped; null when the plug-in refuses.
    std::unique_ptr<HostedEffect> instantiate();

private:
    using EntryPoint = vst2::AEffect*(VST_CALLBACK*)(vst2::audioMasterCallback);

    std::unique_ptr<SharedLibrary> library_;
    EntryPoint entry_ = nullptr;
    std::string error_;
};

}  // namespace vambrix::testing
