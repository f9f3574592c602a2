// A small LV2 host for the tests: loads a private copy of the built bundle's
// library with its own HOME (the plug-in decides its settings paths from
// HOME when it is loaded), makes instances and runs them block by block
// with every port connected.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <lv2/core/lv2.h>

#include "lv2/lv2_ports.h"
#include "tests/support/plugin_home.h"
#include "tests/support/shared_library.h"

namespace vambrix::lv2::test {

// The bundle as the build lays it out, and the folder to give LV2_PATH.
std::filesystem::path builtBundle();
std::filesystem::path builtLv2Path();
inline constexpr const char* PLUGIN_URI = VAMBRIX_LV2_URI;

class Lv2Instance {
public:
    Lv2Instance(const LV2_Descriptor& descriptor, double sampleRate);
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    // A control port's value, as the host sets it before the next block.
    void setControl(uint32_t port, float value) { controls_[port] = value; }
    float control(uint32_t port) const { return controls_[port]; }

    // One block: the input channels in, the output channels out.
    void run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames);

private:
    const LV2_Descriptor& descriptor_;
    LV2_Handle handle_;
    std::vector<float> controls_;
};

class Lv2Library {
public:
    // Makes a home folder, points HOME at it and loads a copy there.
    Lv2Library();
    ~Lv2Library();
    Lv2Library(const Lv2Library&) = delete;
    Lv2Library& operator=(const Lv2Library&) = delete;

    void writeSettings(std::string_view text) const { home_.writeSettings(text); }
    std::filesystem::path statusPage() const { return home_.statusPage(); }

    std::unique_ptr<Lv2Instance> instantiate(double sampleRate = 44100.0);

private:
    vambrix::testing::PluginHome home_;
    std::unique_ptr<vambrix::testing::SharedLibrary> library_;
    const LV2_Descriptor* descriptor_ = nullptr;
};

}  // namespace vambrix::lv2::test
