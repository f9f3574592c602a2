/*
 * Loads the plug-in library, takes the header from its exported entry point and forwards each call
 * to module 0 through the callbacks in its record. Construction either ends with a usable header
 * or throws, so the other methods need no null check on it. Init and Quit run only when the caller
 * asks; destruction does not call Quit.
 */
#include "tests/support/dsp_test_host.h"

#include <stdexcept>

namespace vambrix::testing {
namespace {

constexpr int PROCESSED_BITS = 16;
constexpr int PROCESSED_CHANNELS = 2;
constexpr int PROCESSED_RATE = 44100;

// The home is set before the path is returned, so it is in place when the delegated constructor
// loads the copy.
std::filesystem::path privateCopy(const PluginHome& home, const std::filesystem::path& built) {
    const std::filesystem::path copy = home.copyOfLibrary(built);
    home.pointHomeHere();
    return copy;
}

}  // namespace

DspHost::DspHost(const PluginHome& home, const std::filesystem::path& built)
    : DspHost(privateCopy(home, built)) {}

DspHost::DspHost(const std::filesystem::path& library) {
    library_ = std::make_unique<SharedLibrary>(library);
    void* entry = library_->symbol(WINAMP_DSP_ENTRY_NAME);
    header_ = reinterpret_cast<winampDSPGetHeaderFunction>(entry)();
    if (header_ == nullptr) throw std::runtime_error("the entry point returned no header");
}

DspHost::~DspHost() = default;

// Asks the header again on each call and throws on null, so callers may dereference the result.
winampDSPModule& DspHost::module() const {
    winampDSPModule* module = header_->getModule(0);
    if (module == nullptr) throw std::runtime_error("the plug-in has no module 0");
    return *module;
}

int DspHost::init() const { return module().Init(&module()); }

void DspHost::config() const { module().Config(&module()); }

void DspHost::quit() const { module().Quit(&module()); }

int DspHost::modifySamples(void* samples, int numsamples, int bps, int nch, int srate) const {
    return module().ModifySamples(&module(), static_cast<short*>(samples), numsamples, bps, nch,
                                  srate);
}

int DspHost::processStereo16(int16_t* frames, int numsamples) const {
    return modifySamples(frames, numsamples, PROCESSED_BITS, PROCESSED_CHANNELS, PROCESSED_RATE);
}

}  // namespace vambrix::testing
