#include "tests/engine/support/engine_fixture.h"

#include "settings/settings_paths.h"

namespace vambrix::testing {
namespace {

// Created on first use, removed when the program ends.
const TempFolder& sessionFolder() {
    static const TempFolder folder;
    return folder;
}

}  // namespace

void useSessionSettingsPaths() {
    const TempFolder& folder = sessionFolder();
    overrideSettingsPaths(folder.file("Vambrix.in").c_str(), folder.file("Vambrix.html").c_str());
}

void EngineFixture::SetUp() {
    settingsPath_ = folder_.file("Vambrix.in");
    statusPagePath_ = folder_.file("Vambrix.html");
    overrideSettingsPaths(settingsPath_.c_str(), statusPagePath_.c_str());
    state_ = std::make_unique<EngineState>();
    resetEngineToLoad(*state_);
}

void EngineFixture::TearDown() { useSessionSettingsPaths(); }

StereoValue EngineFixture::runFrame(double left, double right) {
    ValueFrameIO io;
    io.in = {left, right};
    runFrames(*state_, io, 1);
    return io.out;
}

void EngineFixture::runSilence(int64_t frames) {
    for (int64_t i = 0; i < frames; ++i) runFrame(0.0, 0.0);
}

void openAllOutputSwitches(EngineParams& params) {
    params.OutSwitchB1 = 1.0;
    params.OutSwitchB2 = 1.0;
    params.OutSwitchB3 = 1.0;
    params.OutSwitchB4 = 1.0;
    params.OutSwitchB5 = 1.0;
}

}  // namespace vambrix::testing
