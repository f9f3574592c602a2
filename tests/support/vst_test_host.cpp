/*
 * Plays the host's side of VST 2: PluginLibrary loads the file and finds its entry point,
 * instantiate calls that with hostCallback, and HostedEffect passes calls on through the record
 * the plug-in returns. The effect's code lives in the library, which a HostedEffect does not hold,
 * so the PluginLibrary must outlive every effect made from it. Load failures are kept as text for
 * error() instead of being thrown.
 */
#include "tests/support/vst_test_host.h"

#include <atomic>
#include <stdexcept>

namespace vambrix::testing {
namespace {

constexpr intptr_t DEFAULT_HOST_VERSION = 2400;
constexpr int32_t TEXT_BUFFER = 256;
constexpr float HOST_SAMPLE_RATE = 44100.0f;

// One answer for all effects in the process, so a test that changes it also changes it for the
// tests after it.
std::atomic<intptr_t> gHostVersionAnswer{DEFAULT_HOST_VERSION};

}  // namespace

void setHostVersionAnswer(intptr_t version) { gHostVersionAnswer = version; }

intptr_t VST_CALLBACK hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*,
                                   float) {
    switch (opcode) {
        case vst2::audioMasterVersion: return gHostVersionAnswer;
        default: return 0;
    }
}

HostedEffect::~HostedEffect() {
    // An effect already closed by hand has a null record here and is not closed twice.
    if (effect_ != nullptr) close();
}

intptr_t HostedEffect::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string HostedEffect::text(int32_t opcode, int32_t index) {
    // Zeroed, so an opcode the effect writes nothing for reads as an empty string.
    char buffer[TEXT_BUFFER] = {};
    dispatch(opcode, index, 0, buffer);
    return buffer;
}

void HostedEffect::setParameter(int32_t index, float v) { effect_->setParameter(effect_, index, v); }

float HostedEffect::getParameter(int32_t index) { return effect_->getParameter(effect_, index); }

void HostedEffect::processReplacing(const std::vector<float>& inL, const std::vector<float>& inR,
                                    std::vector<float>& outL, std::vector<float>& outR) {
    // The casts only fit the record's non-const signature. The frame count is taken from inL, so
    // the other three vectors must be at least as long.
    float* inputs[] = {const_cast<float*>(inL.data()), const_cast<float*>(inR.data())};
    float* outputs[] = {outL.data(), outR.data()};
    effect_->processReplacing(effect_, inputs, outputs, static_cast<int32_t>(inL.size()));
}

void HostedEffect::process(const std::vector<float>& inL, const std::vector<float>& inR,
                           std::vector<float>& outL, std::vector<float>& outR) {
    float* inputs[] = {const_cast<float*>(inL.data()), const_cast<float*>(inR.data())};
    float* outputs[] = {outL.data(), outR.data()};
    effect_->process(effect_, inputs, outputs, static_cast<int32_t>(inL.size()));
}

void HostedEffect::close() {
    dispatch(vst2::effClose);
    // Cleared only after the dispatch, which still needs the record; from here on no other call
    // may be made on this object.
    effect_ = nullptr;
}

PluginLibrary::PluginLibrary(const std::string& path) {
    try {
        library_ = std::make_unique<SharedLibrary>(path);
    } catch (const std::runtime_error& failure) {
        // Leaves entry_ null, so loaded() is false and a test can report the reason.
        error_ = failure.what();
        return;
    }
    // Current hosts look for VSTPluginMain first, older ones for main.
    void* symbol = library_->find("VSTPluginMain");
    if (symbol == nullptr) symbol = library_->find("main");
    if (symbol == nullptr) {
        error_ = "no VST entry point in " + path;
        return;
    }
    entry_ = reinterpret_cast<EntryPoint>(symbol);
}

PluginLibrary::~PluginLibrary() = default;

// Needs loaded() to be true, since entry_ is called unchecked.
vst2::AEffect* PluginLibrary::enter() { return entry_(hostCallback); }

std::unique_ptr<HostedEffect> PluginLibrary::instantiate() {
    vst2::AEffect* effect = enter();
    if (effect == nullptr) return nullptr;
    auto hosted = std::make_unique<HostedEffect>(effect);
    // The effect is opened before it is told the sample rate, and both happen before the caller
    // gets it.
    hosted->dispatch(vst2::effOpen);
    hosted->dispatch(vst2::effSetSampleRate, 0, 0, nullptr, HOST_SAMPLE_RATE);
    return hosted;
}

}  // namespace vambrix::testing
