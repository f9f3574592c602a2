// The Vambrix effect: a thin adapter between a VST 2 host and the shared
// engine. It declares one program, two inputs and two outputs, loads the
// settings when it is made, hands the host's blocks to the engine and
// answers the host parameter table. All processing state is the library's
// one engine state; the object owns only its program name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vst/effect_base.h"

namespace vambrix::vst {

inline constexpr const char* EFFECT_NAME = "Vambrix VST 1.39";
inline constexpr int32_t VENDOR_VERSION = 1000;
inline constexpr int32_t UNIQUE_ID = vst2::fourCharCode('V', 'M', 'B', 'X');
inline constexpr std::size_t PROGRAM_NAME_BUFFER = 32;  // terminator included

// The warning shown when the settings file cannot be opened: on Windows
// this text; elsewhere the same with the path that was tried in place of
// c:\\Vambrix.in (vambrix_effect.cpp).
inline constexpr const char* MISSING_SETTINGS_TEXT =
    "Warning! The file c:\\Vambrix.in could not be opened. This file is necessary for "
    "Vambrix to function.";
inline constexpr const char* MISSING_SETTINGS_CAPTION = "Vambrix";

class VambrixEffect final : public EffectBase {
public:
    explicit VambrixEffect(vst2::audioMasterCallback host);

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    void setProgramName(const char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override;

private:
    char programName_[PROGRAM_NAME_BUFFER] = {};
};

}  // namespace vambrix::vst
