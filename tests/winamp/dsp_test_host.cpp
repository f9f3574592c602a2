#include "tests/winamp/dsp_test_host.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vambrix::test {
namespace {

constexpr int PROCESSED_BITS = 16;
constexpr int PROCESSED_CHANNELS = 2;
constexpr int PROCESSED_RATE = 44100;

std::filesystem::path makeTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vambrix-winamp-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

}  // namespace

std::filesystem::path builtLibraryPath() { return DSP_LIBRARY_PATH; }

TempHome::TempHome() : path_(makeTempFolder()) {}

TempHome::~TempHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempHome::settingsFile() const { return path_ / "Vambrix.in"; }

std::filesystem::path TempHome::statusPage() const { return path_ / "Vambrix.html"; }

void TempHome::writeSettings(const std::string& text) const {
    std::ofstream file(settingsFile(), std::ios::trunc);
    file << text;
    if (!file) throw std::runtime_error("cannot write " + settingsFile().string());
}

DspHost::DspHost(const TempHome& home) {
    const std::filesystem::path copy = home.path() / builtLibraryPath().filename();
    std::filesystem::copy_file(builtLibraryPath(), copy);
    // The plug-in decides its settings paths while it loads.
    setenv("HOME", home.path().c_str(), 1);
    library_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    void* entry = dlsym(library_, WINAMP_DSP_ENTRY_NAME);
    if (entry == nullptr) throw std::runtime_error(std::string("dlsym: ") + dlerror());
    header_ = reinterpret_cast<winampDSPGetHeaderFunction>(entry)();
    if (header_ == nullptr) throw std::runtime_error("the entry point returned no header");
}

DspHost::~DspHost() { dlclose(library_); }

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

}  // namespace vambrix::test
