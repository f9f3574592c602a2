/*
 * Loads a private copy of the plug-in and keeps the header its entry point returns. Every later
 * call fetches module 0 afresh through that header, then invokes the record's callback with the
 * record itself as first argument.
 */
#include "tests/winamp/dsp_test_host.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vambrix::test {
namespace {

constexpr int PROCESSED_BITS = 16;
constexpr int PROCESSED_CHANNELS = 2;
constexpr int PROCESSED_RATE = 44100;

}  // namespace

#if defined(_WIN32)
// The Windows test programs sit beside the DLL they load.
std::filesystem::path builtLibraryPath() { return runningProgramFolder() / DSP_LIBRARY_PATH; }
#else
std::filesystem::path builtLibraryPath() { return DSP_LIBRARY_PATH; }
#endif

DspHost::DspHost(const PluginHome& home) {
    const std::filesystem::path copy = home.copyOfLibrary(builtLibraryPath());
    // Has to precede the load: code that runs while the library loads would otherwise see the HOME
    // set before this host.
    home.pointHomeHere();
    library_ = std::make_unique<SharedLibrary>(copy);
    void* entry = library_->symbol(WINAMP_DSP_ENTRY_NAME);
    header_ = reinterpret_cast<winampDSPGetHeaderFunction>(entry)();
    // library_ is already a complete member, so this throw still destroys it although ~DspHost
    // does not run.
    if (header_ == nullptr) throw std::runtime_error("the entry point returned no header");
}

DspHost::~DspHost() = default;

winampDSPModule& DspHost::module() const {
    winampDSPModule* module = header_->getModule(0);
    if (module == nullptr) throw std::runtime_error("the plug-in has no module 0");
    return *module;
}

int DspHost::init() const { return module().Init(&module()); }

void DspHost::config() const { module().Config(&module()); }

void DspHost::quit() const { module().Quit(&module()); }

// numsamples counts frames, so 1000 frames of 16-bit stereo need 4000 bytes. The cast only
// satisfies the callback's signature; samples may have another width.
int DspHost::modifySamples(void* samples, int numsamples, int bps, int nch, int srate) const {
    return module().ModifySamples(&module(), static_cast<short*>(samples), numsamples, bps, nch,
                                  srate);
}

int DspHost::processStereo16(int16_t* frames, int numsamples) const {
    return modifySamples(frames, numsamples, PROCESSED_BITS, PROCESSED_CHANNELS, PROCESSED_RATE);
}

}  // namespace vambrix::test
