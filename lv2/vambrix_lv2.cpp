// The LV2 plug-in: a thin adapter between an LV2 host and an engine of its
// own per instance. Audio goes through processBlock; the knob ports move
// the engine's fields as the VST's knobs do; the settings file is read at
// instantiation and on the engine's cadence, as in the VST; the oldest
// instance writes the status page. Without a usable settings file an
// instance starts on the built-in default preset (the engine's bare
// defaults are silent), and a file that appears later applies over it.
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "lv2/knob_ports.h"
#include "lv2/lv2_ports.h"
#include "lv2/page_writer.h"
#include "presets/built_in_presets.h"
#include "settings/refresh.h"
#include "settings/settings_paths.h"
#include "settings/settings_reader.h"
#include "settings/usable_settings_file.h"

#ifndef VAMBRIX_LV2_URI
#error "the build names the plug-in's URI"
#endif

namespace vambrix::lv2 {
namespace {

// The fixed files of the plug-ins, and the same without the status page
// for the instances that do not write it.
struct InstancePaths {
    SettingsPaths withPage = fixedSettingsPaths();
    SettingsPaths settingsOnly = {fixedSettingsPaths().settingsFile, ""};
};

struct Instance {
    EngineState engine;
    InstancePaths paths;
    const float* in[2] = {};
    float* out[2] = {};
    KnobPorts knobs;
    float* latency = nullptr;
    float* agcGain = nullptr;
    float* reduction[BANDS] = {};
};

// The refresh this instance runs now: the oldest one alive writes the page.
SettingsRefresh refreshOf(const Instance& self) {
    return {writesStatusPage(&self) ? &self.paths.withPage : &self.paths.settingsOnly};
}

// Without a usable settings file, the built-in default preset, and one
// line on standard error, which hosts keep in their log.
void startOnDefaultPresetWithoutSettingsFile(EngineParams& params) {
    const std::string& path = fixedSettingsPaths().settingsFile;
    std::string found;
    if (usableSettingsFile(path, found)) return;
    const presets::Preset* preset = presets::builtInPreset(presets::DEFAULT_PRESET_NAME);
    if (preset == nullptr) return;
    readSettingsText(params, preset->text);
    const int nameLength = static_cast<int>(preset->name.size());
    if (path.empty())
        std::fprintf(stderr,
                     "Vambrix: no home folder, so no settings file; running on the built-in "
                     "preset '%.*s'\n",
                     nameLength, preset->name.data());
    else
        std::fprintf(stderr,
                     "Vambrix: the settings file %s is %s; running on the built-in preset "
                     "'%.*s' until a settings file there applies over it\n",
                     path.c_str(), found.c_str(), nameLength, preset->name.data());
}

// A gain reduction in dB as the status page counts it: 0 when there is
// none or it is not a finite number.
float reductionDb(double gain) {
    const double reduction = reductionDecibels(gain);
    return std::isfinite(reduction) && reduction > 0 ? static_cast<float>(reduction) : 0.0f;
}

// The AGC gain in dB; 0 when it is not a finite number.
float gainDb(double gain) {
    const double db = decibelsFromGain(gain);
    return std::isfinite(db) ? static_cast<float>(db) : 0.0f;
}

void writeMeters(const Instance& self) {
    if (self.latency != nullptr) *self.latency = static_cast<float>(ENGINE_LATENCY_FRAMES);
    const EngineView view = engineView(self.engine);
    if (self.agcGain != nullptr) *self.agcGain = gainDb(view.agcGain);
    for (int32_t band = 0; band < BANDS; ++band)
        if (self.reduction[band] != nullptr)
            *self.reduction[band] = reductionDb(view.compressorGain[band]);
}

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) {
    Instance* self = nullptr;
    try {
        self = new Instance;
        enterPageWriters(self);
    } catch (...) {
        delete self;
        return nullptr;  // out of memory: the host does not get the plug-in
    }
    resetEngineToLoad(self->engine);
    try {
        startOnDefaultPresetWithoutSettingsFile(self->engine.params);
    } catch (...) {
        // Out of memory for the check: the refresh below still reads the file.
    }
    refreshOf(*self)(self->engine);
    return self;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    auto& self = *static_cast<Instance*>(handle);
    auto* value = static_cast<float*>(data);
    if (port < PORT_OUT_LEFT) {
        self.in[port - PORT_IN_LEFT] = value;
    } else if (port < PORT_FIRST_KNOB) {
        self.out[port - PORT_OUT_LEFT] = value;
    } else if (port < PORT_LATENCY) {
        self.knobs.connect(port - PORT_FIRST_KNOB, value);
    } else if (port == PORT_LATENCY) {
        self.latency = value;
    } else if (port == PORT_AGC_GAIN) {
        self.agcGain = value;
    } else if (port < PORT_COUNT) {
        self.reduction[port - PORT_FIRST_REDUCTION] = value;
    }
}

// A host activates before the first block and again after a pause: the
// signal chain starts from its values at load, the settings stay.
void activate(LV2_Handle handle) {
    resetSignalToLoad(static_cast<Instance*>(handle)->engine.signal);
}

void run(LV2_Handle handle, uint32_t frames) {
    auto& self = *static_cast<Instance*>(handle);
    self.knobs.follow(self.engine);
    if (self.in[0] != nullptr && self.in[1] != nullptr && self.out[0] != nullptr &&
        self.out[1] != nullptr)
        processBlock(self.engine, self.in[0], self.in[1], self.out[0], self.out[1],
                     static_cast<int32_t>(frames), REPLACE_OUTPUT, refreshOf(self));
    writeMeters(self);
}

void cleanup(LV2_Handle handle) {
    leavePageWriters(handle);
    delete static_cast<Instance*>(handle);
}

constexpr LV2_Descriptor DESCRIPTOR = {
    VAMBRIX_LV2_URI, instantiate, connectPort, activate, run, nullptr, cleanup, nullptr,
};

}  // namespace
}  // namespace vambrix::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &vambrix::lv2::DESCRIPTOR : nullptr;
}
