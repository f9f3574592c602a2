#include "tests/winamp/dsp_test_host.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/common/host_files.h"

namespace vambrix::test {
namespace {

constexpr int PROCESSED_BITS = 16;
constexpr int PROCESSED_CHANNELS = 2;
constexpr int PROCESSED_RATE = 44100;

std::filesystem::path makeTempFolder() { return makeTemporaryFolder("vambrix-winamp-"); }

}  // namespace

#if defined(_WIN32)
// The Windows test programs sit beside the DLL they load.
std::filesystem::path builtLibraryPath() { return runningProgramFolder() / DSP_LIBRARY_PATH; }

// On Windows the plug-in's two files are always at c:\; the folder holds
// only the host's copy of the library.
TempHome::TempHome() : path_(makeTempFolder()) { removeFixedFiles(); }

TempHome::~TempHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    removeFixedFiles();
}

std::filesystem::path TempHome::settingsFile() const { return FIXED_SETTINGS_FILE; }

std::filesystem::path TempHome::statusPage() const { return FIXED_STATUS_PAGE; }
#else
std::filesystem::path builtLibraryPath() { return DSP_LIBRARY_PATH; }

TempHome::TempHome() : path_(makeTempFolder()) {}

TempHome::~TempHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempHome::settingsFile() const { return path_ / "Vambrix.in"; }

std::filesystem::path TempHome::statusPage() const { return path_ / "Vambrix.html"; }
#endif

void TempHome::writeSettings(const std::string& text) const {
    std::ofstream file(settingsFile(), std::ios::trunc);
    file << text;
    if (!file) throw std::runtime_error("cannot write " + settingsFile().string());
}

DspHost::DspHost(const TempHome& home) {
    const std::filesystem::path copy = home.path() / builtLibraryPath().filename();
    std::filesystem::copy_file(builtLibraryPath(), copy);
#if !defined(_WIN32)
    // The plug-in decides its settings paths while it loads.
    setenv("HOME", home.path().c_str(), 1);
#endif
    library_ = std::make_unique<SharedLibrary>(copy);
    void* entry = library_->symbol(WINAMP_DSP_ENTRY_NAME);
    header_ = reinterpret_cast<winampDSPGetHeaderFunction>(entry)();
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

int DspHost::modifySamples(void* samples, int numsamples, int bps, int nch, int srate) const {
    return module().ModifySamples(&module(), static_cast<short*>(samples), numsamples, bps, nch,
                                  srate);
}

int DspHost::processStereo16(int16_t* frames, int numsamples) const {
    return modifySamples(frames, numsamples, PROCESSED_BITS, PROCESSED_CHANNELS, PROCESSED_RATE);
}

}  // namespace vambrix::test
