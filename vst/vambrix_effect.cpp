#include "vst/vambrix_effect.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "engine/engine.h"
#include "settings/refresh.h"
#include "settings/regular_file.h"
#include "vst/engine_lock.h"
#include "vst/parameter_posts.h"
#include "knobs/knob_table.h"
#include "vst/vst_vendor.h"

namespace vambrix::vst {
namespace {

constexpr int32_t PROGRAM_COUNT = 1;
constexpr int32_t DECLARED_PARAMETER_COUNT = 0;  // the table is answered all the same
constexpr int32_t CHANNELS = 2;
constexpr const char* DEFAULT_PROGRAM_NAME = "Default";

// The library's one engine, shared by every effect object; initialised
// while the library loads.
EngineState gEngine;

// Runs call(gEngine) as one call into the engine, under the engine lock:
// pending host parameters go in first, the fields the host reads back come
// out after.
template <class EngineCall>
void callEngine(EngineCall&& call) {
    const EngineLock lock;
    applyHostParameterPosts(gEngine);
    call(gEngine);
    publishParameterFields(gEngine);
}

// Copies at most capacity - 1 characters and always terminates. The source
// is read no further than the characters kept, so a host's text without a
// terminator is never read past them.
void copyBounded(char* target, const char* source, std::size_t capacity) {
    // The capacity must be at least 1, since the terminator is written regardless. With capacity
    // 4, "Default" becomes "Def".
    std::size_t length = 0;
    while (length + 1 < capacity && source[length] != '\0') ++length;
    std::memcpy(target, source, length);
    target[length] = '\0';
}

// Has no bound of its own: the caller's buffer must hold the whole table text plus the terminator.
void copyWhole(char* target, std::string_view source) {
    std::memcpy(target, source.data(), source.size());
    target[source.size()] = '\0';
}

// Modal on Windows; elsewhere one line on standard error, which hosts keep
// in their log.
void showMissingSettingsWarning() {
#if defined(_WIN32)
    MessageBoxA(nullptr, MISSING_SETTINGS_TEXT, MISSING_SETTINGS_CAPTION, MB_OK);
#else
    const std::string& tried = fixedSettingsPaths().settingsFile;
    std::fprintf(stderr,
                 "Warning! The file %s could not be opened. This file is necessary for Vambrix "
                 "to function.\n",
                 tried.empty() ? "Vambrix.in (no home folder to look in)" : tried.c_str());
    std::fflush(stderr);
#endif
}

void warnWhenSettingsFileMissing() {
    if (!canReadRegularFile(fixedSettingsPaths().settingsFile.c_str())) showMissingSettingsWarning();
}

bool hasStereoBuffers(float** inputs, float** outputs) {
    // The order matters: the array pointers are tested before their elements are read.
    return inputs != nullptr && outputs != nullptr && inputs[0] != nullptr &&
           inputs[1] != nullptr && outputs[0] != nullptr && outputs[1] != nullptr;
}

void playBlock(float** inputs, float** outputs, int32_t frames, int32_t accumulate) {
    // Returning before the lock leaves pending parameter posts in place for the next call into the
    // engine.
    if (!hasStereoBuffers(inputs, outputs)) return;
    // The lock is held for the whole block, so another effect object's block waits until this one
    // is finished.
    callEngine([&](EngineState& state) {
        processBlock(state, inputs[0], inputs[1], outputs[0], outputs[1], frames, accumulate,
                     SettingsRefresh{&fixedSettingsPaths()});
    });
}

}  // namespace

VambrixEffect::VambrixEffect(vst2::audioMasterCallback host)
    : EffectBase(host, PROGRAM_COUNT, DECLARED_PARAMETER_COUNT) {
    // Comes before the engine call so that an open message box does not hold the lock and stall
    // another object's audio.
    warnWhenSettingsFileMissing();
    // Besides loading the settings, this call publishes the mirrors, so parameters can be read
    // back before the first block is played.
    callEngine([](EngineState& state) { refreshSettings(state, fixedSettingsPaths()); });
    setNumInputs(CHANNELS);
    setNumOutputs(CHANNELS);
    setUniqueID(UNIQUE_ID);
    canMono(true);
    canProcessReplacing(true);
    copyBounded(programName_, DEFAULT_PROGRAM_NAME, sizeof programName_);
}

void VambrixEffect::setParameter(int32_t index, float value) {
    if (knobs::isHostParameter(index)) postHostParameter(index, value);
}

float VambrixEffect::getParameter(int32_t index) {
    if (!knobs::isHostParameter(index)) return 0.0f;
    return knobs::knobFromField(index, currentParameterField(index));
}

void VambrixEffect::process(float** inputs, float** outputs, int32_t sampleFrames) {
    playBlock(inputs, outputs, sampleFrames, ADD_TO_OUTPUT);
}

void VambrixEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    playBlock(inputs, outputs, sampleFrames, REPLACE_OUTPUT);
}

void VambrixEffect::setProgramName(const char* name) {
    copyBounded(programName_, name, sizeof programName_);
}

void VambrixEffect::getProgramName(char* name) {
    // The limit is the size of the stored name, so the host's buffer must be at least that large.
    copyBounded(name, programName_, sizeof programName_);
}

void VambrixEffect::getParameterLabel(int32_t index, char* label) {
    if (knobs::isHostParameter(index)) copyWhole(label, knobs::parameterLabel(index));
}

void VambrixEffect::getParameterDisplay(int32_t index, char* text) {
    if (knobs::isHostParameter(index)) knobs::displayField(index, currentParameterField(index), text);
}

void VambrixEffect::getParameterName(int32_t index, char* text) {
    if (knobs::isHostParameter(index)) copyWhole(text, knobs::parameterName(index));
}

bool VambrixEffect::getEffectName(char* name) {
    copyBounded(name, EFFECT_NAME, vst2::kVstMaxEffectNameLen);
    return true;
}

bool VambrixEffect::getVendorString(char* text) {
    copyBounded(text, VENDOR_TEXT, vst2::kVstMaxVendorStrLen);
    return true;
}

bool VambrixEffect::getProductString(char* text) {
    copyBounded(text, EFFECT_NAME, vst2::kVstMaxProductStrLen);
    return true;
}

int32_t VambrixEffect::getVendorVersion() { return VENDOR_VERSION; }

}  // namespace vambrix::vst
