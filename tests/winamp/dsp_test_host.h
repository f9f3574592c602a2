// A stand-in for the player: loads the built DSP plug-in (dlopen on Linux,
// LoadLibrary on Windows) and enters it only through the exported entry
// point, the records and the callbacks, as the player does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/plugin_home.h"
#include "tests/support/shared_library.h"
#include "winamp/winamp_dsp_abi.h"

namespace vambrix::test {

using testing::PluginHome;

// One loaded instance of the plug-in with an engine of its own. Each host
// loads a private copy of the library file from its home folder, so every
// host starts from a freshly loaded engine. On Linux HOME points at that
// folder while the library loads; on Windows the files are at c:\.
class DspHost {
public:
    explicit DspHost(const PluginHome& home);
    ~DspHost();
    DspHost(const DspHost&) = delete;
    DspHost& operator=(const DspHost&) = delete;

    winampDSPHeader& header() const { return *header_; }
    winampDSPModule& module() const;

    int init() const;
    void config() const;
    void quit() const;
    int modifySamples(void* samples, int numsamples, int bps, int nch, int srate) const;
    // Interleaved 16-bit stereo at 44100 Hz, the format the module processes.
    int processStereo16(int16_t* frames, int numsamples) const;

private:
    std::unique_ptr<SharedLibrary> library_;
    winampDSPHeader* header_ = nullptr;
};

// A home folder and a plug-in loaded from it.
struct DspSession {
    PluginHome home;
    DspHost host{home};

    // Puts a settings file in place and activates the module.
    int initWith(const std::string& settings) const {
        home.writeSettings(settings);
        return host.init();
    }
};

// The file of the built plug-in.
std::filesystem::path builtLibraryPath();

}  // namespace vambrix::test
