/*
 * Gives each test its own loaded engine and file paths, and drives that engine one frame at a time
 * through its own frame loop.
 */
#include "tests/engine/support/engine_fixture.h"

namespace vambrix::testing {

void EngineFixture::SetUp() {
    paths_ = {folder_.file("Vambrix.in"), folder_.file("Vambrix.html")};
    state_ = loadEngine();
}

std::unique_ptr<EngineState> EngineFixture::startedEngine() const {
    auto state = loadEngine();
    refreshSettings(*state, paths_);
    return state;
}

StereoValue EngineFixture::runFrame(double left, double right) {
    ValueFrameIO io;
    io.in = {left, right};
    // The refresh count lives in the engine state, so repeated one-frame runs reach a refresh just
    // as one long block does.
    runFrames(*state_, io, 1, refresh());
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
