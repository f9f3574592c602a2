// A host that loads the plug-in libraries, instantiates effects, plays
// them, closes them and unloads the library, again and again in one
// process, as a host that rescans or reopens a session does. After a
// warm-up, nothing may grow: not the resident memory, not the open files;
// the libraries really leave the process at each unload. In the sanitizer
// build LeakSanitizer checks the whole run for leaks at exit (the memory
// check is left to it there: AddressSanitizer keeps freed memory aside).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/dsp_test_host.h"
#include "tests/support/plugin_home.h"
#include "tests/support/sanitizer_build.h"
#include "tests/support/vst_test_host.h"

namespace vambrix::testing {
namespace {

constexpr int32_t CYCLES = 1000;
constexpr int32_t WARM_UP_CYCLES = 50;
constexpr int32_t VST_EFFECTS = 3;
constexpr int32_t BLOCK_FRAMES = 512;
constexpr int32_t BLOCKS_PER_EFFECT = 2;
// What the allocator may still settle in after the warm-up.
constexpr long RESIDENT_GROWTH_ALLOWED_KB = 1024;
constexpr const char* ALL_BANDS_SETTINGS =
    "OutSwitchB1 = 1\nOutSwitchB2 = 1\nOutSwitchB3 = 1\nOutSwitchB4 = 1\nOutSwitchB5 = 1\n";

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int openFiles() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// True while the library at `path` is still part of the process.
bool stillLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

// A tone that drives every band, and the block the host plays.
std::vector<float> tone(float level) {
    std::vector<float> x(BLOCK_FRAMES);
    for (int32_t n = 0; n < BLOCK_FRAMES; ++n) {
        x[static_cast<size_t>(n)] = level * static_cast<float>((n % 64) - 32) / 32;
    }
    return x;
}

class PluginLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        home_.writeSettings(ALL_BANDS_SETTINGS);
        home_.pointHomeHere();
    }

    // One cycle of the VST 2 library: load, several effects played at once,
    // closed, unloaded.
    void vstCycle() {
        {
            PluginLibrary library(VAMBRIX_VST_PLUGIN_PATH);
            ASSERT_TRUE(library.loaded()) << library.error();
            std::vector<std::unique_ptr<HostedEffect>> effects;
            for (int32_t k = 0; k < VST_EFFECTS; ++k) {
                effects.push_back(library.instantiate());
                ASSERT_NE(effects.back(), nullptr);
                effects.back()->dispatch(vst2::effMainsChanged, 0, 1);
            }
            std::vector<float> outL(BLOCK_FRAMES), outR(BLOCK_FRAMES);
            for (int32_t block = 0; block < BLOCKS_PER_EFFECT; ++block) {
                for (auto& effect : effects) effect->processReplacing(left_, right_, outL, outR);
            }
            effects.front()->setParameter(0, 0.5f);
            for (auto& effect : effects) effect->dispatch(vst2::effMainsChanged, 0, 0);
            effects.clear();  // effClose, each
        }
        ASSERT_FALSE(stillLoaded(VAMBRIX_VST_PLUGIN_PATH)) << "the VST 2 library stays loaded";
    }

    // One cycle of the Winamp DSP library: load, the module started,
    // played, stopped and started once more, unloaded.
    void dspCycle() {
        {
            DspHost host(std::filesystem::path(DSP_LIBRARY_PATH));
            for (int32_t run = 0; run < 2; ++run) {
                ASSERT_EQ(host.init(), 0);
                std::vector<int16_t> frames(2 * BLOCK_FRAMES);
                for (size_t n = 0; n < frames.size(); ++n) {
                    frames[n] = static_cast<int16_t>(left_[n / 2] * 20000);
                }
                ASSERT_EQ(host.processStereo16(frames.data(), BLOCK_FRAMES), BLOCK_FRAMES);
                host.quit();
            }
        }
        ASSERT_FALSE(stillLoaded(DSP_LIBRARY_PATH)) << "the Winamp DSP library stays loaded";
    }

    PluginHome home_;
    std::vector<float> left_ = tone(0.5f), right_ = tone(-0.4f);
};

TEST_F(PluginLifecycle, AThousandLoadsPlaysAndUnloadsLeaveNothingBehind) {
    long residentAfterWarmUp = 0;
    int filesAfterWarmUp = 0;
    for (int32_t cycle = 0; cycle < CYCLES; ++cycle) {
        vstCycle();
        dspCycle();
        if (HasFatalFailure()) FAIL() << "in cycle " << cycle;
        if (cycle + 1 == WARM_UP_CYCLES) {
            residentAfterWarmUp = residentKb();
            filesAfterWarmUp = openFiles();
        }
    }
    std::printf("after %d cycles: %ld kB resident, %d open files; after %d: %ld kB, %d files\n",
                WARM_UP_CYCLES, residentAfterWarmUp, filesAfterWarmUp, CYCLES, residentKb(),
                openFiles());
    EXPECT_EQ(openFiles(), filesAfterWarmUp);
    if (!SANITIZED_BUILD) {
        EXPECT_LE(residentKb() - residentAfterWarmUp, RESIDENT_GROWTH_ALLOWED_KB)
            << "from " << residentAfterWarmUp << " kB after " << WARM_UP_CYCLES << " cycles";
    }
}

}  // namespace
}  // namespace vambrix::testing
