// The effect base class: owns the AEffect record handed to the host, routes
// the host's dispatcher, parameter and process calls to virtual operations,
// and answers every opcode the derived effect does not take over the way a
// VST 2.4 host expects of an effect with no editor, no chunks and no MIDI.
#pragma once

#include <cstdint>

#include "vst/vst2_abi.h"

namespace vambrix::vst {

class EffectBase {
public:
    EffectBase(vst2::audioMasterCallback host, int32_t programCount, int32_t parameterCount);
    virtual ~EffectBase() = default;

    EffectBase(const EffectBase&) = delete;
    EffectBase& operator=(const EffectBase&) = delete;

    vst2::AEffect* getAeffect() { return &effect_; }

    // Every opcode lands here. A pointer the opcode would read or write
    // that is null makes the call do nothing and answer 0.
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt);

    // The operations a derived effect overrides; the defaults do nothing.
    virtual void setParameter(int32_t index, float value);
    virtual float getParameter(int32_t index);
    virtual void process(float** inputs, float** outputs, int32_t sampleFrames);
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames);
    virtual void setProgramName(const char* name);
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(int32_t index, char* label);
    virtual void getParameterDisplay(int32_t index, char* text);
    virtual void getParameterName(int32_t index, char* text);
    virtual bool getEffectName(char* name);
    virtual bool getVendorString(char* text);
    virtual bool getProductString(char* text);
    virtual int32_t getVendorVersion();

protected:
    // Setup calls of the constructor.
    void setNumInputs(int32_t inputs) { effect_.numInputs = inputs; }
    void setNumOutputs(int32_t outputs) { effect_.numOutputs = outputs; }
    void setUniqueID(int32_t id) { effect_.uniqueID = id; }
    void canMono(bool state) { setFlag(vst2::effFlagsCanMono, state); }
    void canProcessReplacing(bool state) { setFlag(vst2::effFlagsCanReplacing, state); }

    vst2::audioMasterCallback hostCallback() const { return host_; }

private:
    void setFlag(int32_t flag, bool state);
    intptr_t dispatchText(int32_t opcode, int32_t index, char* text);

    vst2::audioMasterCallback host_;
    vst2::AEffect effect_{};
    int32_t currentProgram_ = 0;
    // Stored as a host expects them to be, never used: the engine runs at
    // its own fixed rate.
    float sampleRate_ = DEFAULT_SAMPLE_RATE;
    int32_t blockSize_ = DEFAULT_BLOCK_SIZE;

    static constexpr float DEFAULT_SAMPLE_RATE = 44100.0f;
    static constexpr int32_t DEFAULT_BLOCK_SIZE = 1024;
};

}  // namespace vambrix::vst
