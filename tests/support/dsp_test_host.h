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

namespace vambrix::testing {

// One loaded instance of the plug-in. A test host loads a private copy of
// the library from a home folder of its own, so that every host starts from
// a freshly loaded engine; a driver loads the library where it lies.
class DspHost {
public:
    // Loads `library` as it is.
    explicit DspHost(const std::filesystem::path& library);
    // Loads a private copy of `built` from the home folder, with HOME (on
    // Linux) pointing at it while the library loads.
    DspHost(const PluginHome& home, const std::filesystem::path& built);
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

}  // namespace vambrix::testing
