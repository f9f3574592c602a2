/*
 * Connects a host's C-style effect record to a C++ object. The constructor fills the record with
 * plain functions and a pointer back to the object, through which the host's calls are forwarded
 * to the methods. Opcodes arrive at dispatcher(), which keeps the program number, sample rate and
 * block size itself and passes requests that carry text to dispatchText(). The short methods at
 * the end are the neutral answers of an effect that adds nothing of its own.
 */
#include "vst/effect_base.h"

namespace vambrix::vst {
namespace {

using vst2::AEffect;

constexpr int32_t DEFAULT_UNIQUE_ID = vst2::fourCharCode('N', 'o', 'E', 'f');
constexpr int32_t DEFAULT_EFFECT_VERSION = 1;
constexpr int32_t DEFAULT_INPUTS = 1;
constexpr int32_t DEFAULT_OUTPUTS = 2;
constexpr float UNITY_IO_RATIO = 1.0f;

// Gives null for a null record or one without an object, and each caller tests for that before
// forwarding. The cast is valid because the constructor stored the pointer from an EffectBase.
EffectBase* effectOf(AEffect* effect) {
    return effect == nullptr ? nullptr : static_cast<EffectBase*>(effect->object);
}

// The functions the host calls through the record, each forwarded to the
// object the record belongs to.
intptr_t VST_CALLBACK dispatchCall(AEffect* effect, int32_t opcode, int32_t index,
                                   intptr_t value, void* ptr, float opt) {
    EffectBase* self = effectOf(effect);
    // Nothing may use self after this call returns, since effClose deletes the object inside it.
    return self == nullptr ? 0 : self->dispatcher(opcode, index, value, ptr, opt);
}

void VST_CALLBACK processCall(AEffect* effect, float** inputs, float** outputs,
                              int32_t sampleFrames) {
    if (EffectBase* self = effectOf(effect)) self->process(inputs, outputs, sampleFrames);
}

void VST_CALLBACK processReplacingCall(AEffect* effect, float** inputs, float** outputs,
                                       int32_t sampleFrames) {
    if (EffectBase* self = effectOf(effect)) self->processReplacing(inputs, outputs, sampleFrames);
}

// Double precision is never announced (no effFlagsCanDoubleReplacing), so a
// host that calls it anyway gets nothing done.
void VST_CALLBACK processDoubleReplacingCall(AEffect*, double**, double**, int32_t) {}

void VST_CALLBACK setParameterCall(AEffect* effect, int32_t index, float value) {
    if (EffectBase* self = effectOf(effect)) self->setParameter(index, value);
}

float VST_CALLBACK getParameterCall(AEffect* effect, int32_t index) {
    EffectBase* self = effectOf(effect);
    return self == nullptr ? 0.0f : self->getParameter(index);
}

}  // namespace

EffectBase::EffectBase(vst2::audioMasterCallback host, int32_t programCount,
                       int32_t parameterCount)
    : host_(host) {
    effect_.magic = vst2::kEffectMagic;
    effect_.dispatcher = dispatchCall;
    effect_.process = processCall;
    effect_.setParameter = setParameterCall;
    effect_.getParameter = getParameterCall;
    effect_.numPrograms = programCount;
    effect_.numParams = parameterCount;
    effect_.numInputs = DEFAULT_INPUTS;
    effect_.numOutputs = DEFAULT_OUTPUTS;
    effect_.ioRatio = UNITY_IO_RATIO;
    // Stored as an EffectBase pointer, the type effectOf() casts back to. A pointer to a derived
    // class could have another address under multiple inheritance and would break that cast.
    effect_.object = this;
    effect_.uniqueID = DEFAULT_UNIQUE_ID;
    effect_.version = DEFAULT_EFFECT_VERSION;
    effect_.processReplacing = processReplacingCall;
    effect_.processDoubleReplacing = processDoubleReplacingCall;
}

void EffectBase::setFlag(int32_t flag, bool state) {
    if (state) {
        // Touches only the bits in flag and leaves the others: with flags 5, setting 2 gives 7,
        // and clearing 4 gives 1.
        effect_.flags |= flag;
    } else {
        effect_.flags &= ~flag;
    }
}

intptr_t EffectBase::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt) {
    switch (opcode) {
        // The object deletes itself here, so it must have been created with new and must not be
        // deleted again by its creator.
        case vst2::effClose:
            // The host is done with the object: nothing may touch it after this.
            delete this;
            // A constant, because no member can be read once the object is gone.
            return 1;
        case vst2::effSetProgram:
            // A number out of range is ignored and the current program stays. The comparison is
            // made on the full-width value before the cast, so a huge number cannot wrap round
            // into the valid range.
            if (value >= 0 && value < effect_.numPrograms) currentProgram_ = static_cast<int32_t>(value);
            return 0;
        case vst2::effGetProgram: return currentProgram_;
        // The host passes the rate in the float argument and the block size in the integer one,
        // which is why the combined opcode below can set both in one call.
        case vst2::effSetSampleRate: sampleRate_ = opt; return 0;
        case vst2::effSetBlockSize: blockSize_ = static_cast<int32_t>(value); return 0;
        case vst2::effSetBlockSizeAndSampleRate:
            blockSize_ = static_cast<int32_t>(value);
            sampleRate_ = opt;
            return 1;
        case vst2::effGetVendorVersion: return getVendorVersion();
        case vst2::effGetVstVersion: return vst2::kVstVersion;
        // What hosts expect of any effect that does not say otherwise.
        case vst2::effIdentify: return vst2::kEffectIdentity;
        case vst2::effCanBeAutomated: return 1;
        case vst2::effGetNumProgramCategories: return 1;
        case vst2::effGetCurrentMidiProgram: return vst2::kNoMidiProgram;
        // Echoes the host's own number back; nothing is stored.
        case vst2::effSetTotalSampleToProcess: return value;
        case vst2::effConnectInput:
        case vst2::effConnectOutput: return 1;
        case vst2::effKeysRequired: return 1;  // no keys needed
        case vst2::effSetProgramName:
        case vst2::effGetProgramName:
        case vst2::effGetParamLabel:
        case vst2::effGetParamDisplay:
        case vst2::effGetParamName:
        case vst2::effGetEffectName:
        case vst2::effGetVendorString:
        case vst2::effGetProductString:
            // A null buffer is answered with 0 here, so the text methods can write to the pointer
            // without testing it.
            return ptr == nullptr ? 0 : dispatchText(opcode, index, static_cast<char*>(ptr));
        // Accepted with nothing to do: open, mains on and off, start and
        // stop of processing. Everything else is a feature this effect does
        // not have (editor, chunks, events, speaker arrangements, bypass,
        // capability strings, tail size, ...), answered with 0.
        default: return 0;
    }
}

// Needs a text that is not null, which dispatcher() ensures. The program and parameter requests
// return 0 even when text was written; the effect, vendor and product names return 1 or 0 to tell
// the host whether a name was given.
intptr_t EffectBase::dispatchText(int32_t opcode, int32_t index, char* text) {
    switch (opcode) {
        case vst2::effSetProgramName: setProgramName(text); return 0;
        case vst2::effGetProgramName: getProgramName(text); return 0;
        case vst2::effGetParamLabel: getParameterLabel(index, text); return 0;
        case vst2::effGetParamDisplay: getParameterDisplay(index, text); return 0;
        case vst2::effGetParamName: getParameterName(index, text); return 0;
        case vst2::effGetEffectName: return getEffectName(text) ? 1 : 0;
        case vst2::effGetVendorString: return getVendorString(text) ? 1 : 0;
        case vst2::effGetProductString: return getProductString(text) ? 1 : 0;
        default: return 0;
    }
}

void EffectBase::setParameter(int32_t, float) {}
float EffectBase::getParameter(int32_t) { return 0.0f; }
void EffectBase::process(float**, float**, int32_t) {}
// Leaves the output buffers as the host passed them, without even clearing them, so an effect that
// makes sound has to supply its own version.
void EffectBase::processReplacing(float**, float**, int32_t) {}
void EffectBase::setProgramName(const char*) {}
// Writes the terminator so that the host reads an empty string instead of whatever the buffer held
// before; the three parameter texts below do the same.
void EffectBase::getProgramName(char* name) { name[0] = '\0'; }
void EffectBase::getParameterLabel(int32_t, char* label) { label[0] = '\0'; }
void EffectBase::getParameterDisplay(int32_t, char* text) { text[0] = '\0'; }
void EffectBase::getParameterName(int32_t, char* text) { text[0] = '\0'; }
// Leaves the buffer unwritten; the false becomes a 0 in dispatchText(), telling the host not to
// read it.
bool EffectBase::getEffectName(char*) { return false; }
bool EffectBase::getVendorString(char*) { return false; }
bool EffectBase::getProductString(char*) { return false; }
int32_t EffectBase::getVendorVersion() { return 0; }

}  // namespace vambrix::vst
