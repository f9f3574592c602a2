/*
 * Drives the plug-in through LV2's C interface: the library's entry point yields a descriptor,
 * whose functions take an instance from instantiate through connected ports and activate to run,
 * then to deactivate and cleanup. Control ports stay tied to one array for the instance's life,
 * while audio ports are tied anew for each block. An instance keeps a reference to the descriptor
 * inside the loaded library, so it must be destroyed before its Lv2Library.
 */
#include "tests/lv2/lv2_test_host.h"

#include <stdexcept>

namespace vambrix::lv2::test {
namespace {

using DescriptorFunction = const LV2_Descriptor* (*)(uint32_t);

}  // namespace

std::filesystem::path builtBundle() { return VAMBRIX_LV2_BUNDLE; }
std::filesystem::path builtLv2Path() { return builtBundle().parent_path(); }

Lv2Instance::Lv2Instance(const LV2_Descriptor& descriptor, double sampleRate)
    : descriptor_(descriptor),
      handle_(descriptor.instantiate(&descriptor, sampleRate, builtBundle().c_str(), nullptr)),
      controls_(PORT_COUNT, 0.0f) {
    if (handle_ == nullptr) throw std::runtime_error("the plug-in refused to instantiate");
    // The plug-in keeps these addresses, so controls_ must not be resized afterwards.
    for (uint32_t port = PORT_FIRST_KNOB; port < PORT_COUNT; ++port)
        descriptor_.connect_port(handle_, port, &controls_[port]);
    descriptor_.activate(handle_);
}

Lv2Instance::~Lv2Instance() {
    // LV2 allows a null deactivate.
    if (descriptor_.deactivate != nullptr) descriptor_.deactivate(handle_);
    descriptor_.cleanup(handle_);
}

void Lv2Instance::run(const float* inL, const float* inR, float* outL, float* outR,
                      uint32_t frames) {
    descriptor_.connect_port(handle_, PORT_IN_LEFT, const_cast<float*>(inL));
    descriptor_.connect_port(handle_, PORT_IN_RIGHT, const_cast<float*>(inR));
    descriptor_.connect_port(handle_, PORT_OUT_LEFT, outL);
    descriptor_.connect_port(handle_, PORT_OUT_RIGHT, outR);
    descriptor_.run(handle_, frames);
}

Lv2Library::Lv2Library() {
    library_ = std::make_unique<vambrix::testing::SharedLibrary>(
        home_.copyOfLibrary(builtBundle() / "Vambrix.so"));
    const auto entry = reinterpret_cast<DescriptorFunction>(library_->symbol("lv2_descriptor"));
    descriptor_ = entry(0);
    if (descriptor_ == nullptr) throw std::runtime_error("the library describes no plug-in");
}

Lv2Library::~Lv2Library() { library_.reset(); }

std::unique_ptr<Lv2Instance> Lv2Library::instantiate(double sampleRate) {
    return std::make_unique<Lv2Instance>(*descriptor_, sampleRate);
}

}  // namespace vambrix::lv2::test
