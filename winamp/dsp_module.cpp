// The DSP module the player loads: one module that runs the engine over
// 16-bit stereo 44100 Hz buffers in place and leaves every other format as
// it was.
#include <cstdint>
#include <type_traits>

#include "engine/engine.h"
#include "settings/refresh.h"
#include "winamp/engine_lock.h"
#include "winamp/winamp_dsp_abi.h"

namespace vambrix {
namespace {

constexpr int PROCESSED_BITS = 16;
constexpr int PROCESSED_CHANNELS = 2;
constexpr int PROCESSED_RATE = SAMPLE_RATE;
constexpr int INIT_SUCCESS = 0;

static_assert(std::is_same_v<short, int16_t>,
              "the player's samples are the engine's 16-bit samples");

// The records hold non-const text: the player's interface predates const.
char gHeaderDescription[] = "Vambrix 1.40";
char gModuleDescription[] = "Vambrix";

// The module's engine, initialised while the library loads; every call
// into it holds the engine lock.
EngineState gEngine;

void WINAMP_DSP_CALL configModule(winampDSPModule*) {
    const EngineLock lock;
    refreshSettings(gEngine, fixedSettingsPaths());
}

int WINAMP_DSP_CALL initModule(winampDSPModule*) {
    const EngineLock lock;
    refreshSettings(gEngine, fixedSettingsPaths());
    return INIT_SUCCESS;
}

bool isProcessedFormat(int bps, int nch, int srate) {
    return bps == PROCESSED_BITS && nch == PROCESSED_CHANNELS && srate == PROCESSED_RATE;
}

int WINAMP_DSP_CALL modifySamples(winampDSPModule*, short* samples, int numsamples, int bps,
                                  int nch, int srate) {
    if (isProcessedFormat(bps, nch, srate)) {
        const EngineLock lock;
        processSamples16(gEngine, samples, numsamples, SettingsRefresh{&fixedSettingsPaths()});
    }
    return numsamples;
}

// The engine keeps its state until the library is unloaded.
void WINAMP_DSP_CALL quitModule(winampDSPModule*) {}

winampDSPModule gModule = {
    gModuleDescription, nullptr, nullptr, configModule, initModule, modifySamples, quitModule,
    nullptr,
};

winampDSPModule* WINAMP_DSP_CALL moduleAt(int index) { return index == 0 ? &gModule : nullptr; }

winampDSPHeader gHeader = {DSP_HDRVER, gHeaderDescription, moduleAt};

}  // namespace
}  // namespace vambrix

extern "C" WINAMP_DSP_EXPORT winampDSPHeader* WINAMP_DSP_CALL winampDSPGetHeader2() {
    return &vambrix::gHeader;
}
