// The built library as a file: what it exports and what it needs.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/vst/plugin_sandbox.h"

namespace vambrix::testing {
namespace {

TEST(VambrixLibrary, ExportsOnlyItsEntryPointUnderBothNames) {
    const std::string listing =
        commandOutput("nm -D --defined-only '" + builtPluginPath().string() + "'");
    std::istringstream lines(listing);
    std::set<std::string> names;
    std::set<std::string> addresses;
    std::string address, type, name;
    while (lines >> address >> type >> name) {
        names.insert(name);
        addresses.insert(address);
        EXPECT_EQ(type, "T") << name;
    }
    EXPECT_EQ(names, (std::set<std::string>{"main", "VSTPluginMain"})) << listing;
    EXPECT_EQ(addresses.size(), 1u) << "main and VSTPluginMain are one function\n" << listing;
}

TEST(VambrixLibrary, NeedsOnlyTheCAndCxxRuntime) {
    const std::string dynamic = commandOutput("readelf -d '" + builtPluginPath().string() + "'");
    const std::set<std::string> allowed = {"libstdc++.so.6", "libm.so.6", "libgcc_s.so.1",
                                           "libc.so.6"};
    std::istringstream lines(dynamic);
    std::string line;
    int needed = 0;
    while (std::getline(lines, line)) {
        const auto open = line.find("Shared library: [");
        if (open == std::string::npos) continue;
        const auto start = open + std::string("Shared library: [").size();
        const std::string library = line.substr(start, line.find(']', start) - start);
        EXPECT_TRUE(allowed.count(library)) << "needs " << library;
        ++needed;
    }
    EXPECT_GT(needed, 0) << dynamic;
}

}  // namespace
}  // namespace vambrix::testing
