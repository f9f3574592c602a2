// What the player sees when it loads the library: the exported symbols,
// the libraries it pulls in, the header record and the one module.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/dsp_test_host.h"
#include "tests/winamp/test_signals.h"
#include "tests/support/sanitizer_build.h"

namespace vambrix::testing {
namespace {

// The Windows build's exports and imports are checked with objdump from
// the Linux side (tests/windows); these two read an ELF library.
#if !defined(_WIN32)
std::string commandOutput(const std::string& command) {
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
    pclose(pipe);
    return output;
}

// The last word of every line: the symbol name of `nm` output.
std::set<std::string> lastWords(const std::string& text) {
    std::set<std::string> words;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t start = line.find_last_of(' ');
        words.insert(line.substr(start == std::string::npos ? 0 : start + 1));
    }
    return words;
}

// The names in brackets of `readelf -d` lines about needed libraries.
std::set<std::string> neededLibraries(const std::string& dynamicSection) {
    std::set<std::string> names;
    std::istringstream lines(dynamicSection);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        const size_t open = line.find('[');
        const size_t close = line.find(']');
        names.insert(line.substr(open + 1, close - open - 1));
    }
    return names;
}

TEST(DspLibrary, IsNamedForThePlayerAndExportsOnlyTheEntryPoint) {
    EXPECT_EQ(builtLibraryPath().filename(), "dsp_Vambrix.so");
    const std::string symbols =
        commandOutput(std::string(NM_PATH) + " -D --defined-only " + builtLibraryPath().string());
    EXPECT_EQ(lastWords(symbols), std::set<std::string>{"winampDSPGetHeader2"}) << symbols;
}

TEST(DspLibrary, NeedsNothingButTheCAndCppRuntime) {
    SKIP_DEPENDENCY_CHECK_IN_SANITIZED_BUILD();
    const std::set<std::string> runtime = {"libc.so.6", "libm.so.6", "libstdc++.so.6",
                                           "libgcc_s.so.1"};
    const std::string dynamic =
        commandOutput(std::string(READELF_PATH) + " -d " + builtLibraryPath().string());
    const std::set<std::string> needed = neededLibraries(dynamic);
    EXPECT_FALSE(needed.empty()) << dynamic;
    for (const std::string& name : needed) EXPECT_TRUE(runtime.contains(name)) << name;
}
#endif

class DspRecords : public ::testing::Test {
protected:
    PluginHome home;
    DspHost host{home, builtLibraryPath()};
};

TEST_F(DspRecords, HeaderNamesThePlugInAndItsVersion) {
    EXPECT_EQ(host.header().version, 0x20);
    EXPECT_STREQ(host.header().description, "Vambrix 1.40");
    ASSERT_NE(host.header().getModule, nullptr);
}

TEST_F(DspRecords, ModuleZeroIsTheOneModuleWithItsCallbacks) {
    winampDSPModule* module = host.header().getModule(0);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(host.header().getModule(0), module);
    EXPECT_STREQ(module->description, "Vambrix");
    EXPECT_EQ(module->hwndParent, nullptr);
    EXPECT_EQ(module->hDllInstance, nullptr);
    EXPECT_EQ(module->userData, nullptr);
    EXPECT_NE(module->Config, nullptr);
    EXPECT_NE(module->Init, nullptr);
    EXPECT_NE(module->ModifySamples, nullptr);
    EXPECT_NE(module->Quit, nullptr);
}

TEST_F(DspRecords, EveryOtherIndexHasNoModule) {
    for (const int index : {1, -1, 2, INT_MAX, INT_MIN}) {
        EXPECT_EQ(host.header().getModule(index), nullptr) << "index " << index;
    }
}

}  // namespace
}  // namespace vambrix::testing
