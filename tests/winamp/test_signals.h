// The plug-in as the tests load it, and the signals and settings they feed
// the module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/dsp_test_host.h"

namespace vambrix::testing {

// The file of the built plug-in.
std::filesystem::path builtLibraryPath();

// A home folder and a plug-in loaded from it.
struct DspSession {
    PluginHome home;
    DspHost host{home, builtLibraryPath()};

    // Puts a settings file in place and activates the module.
    int initWith(const std::string& settings) const {
        home.writeSettings(settings);
        return host.init();
    }
};

inline constexpr int FRAMES_PER_REFRESH = 44100 + 2;

// Every band switched on, the final ceiling above full scale and a high
// final gain with pre-emphasis: the output reaches and passes full scale,
// so the saturation at the 16-bit end is exercised.
extern const char* const LOUD_SETTINGS;

// Interleaved stereo: two near full-scale tones, with the extreme 16-bit
// values (32767, -32767, -32768) placed regularly in both channels.
std::vector<int16_t> loudStereoSignal(int frames);

// Feeds interleaved stereo to the module in place, in buffers of the
// uneven sizes a player hands over.
void playInBuffers(const DspHost& host, std::vector<int16_t>& interleaved);

}  // namespace vambrix::testing
