// The built library as a file: what it exports and what it needs.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/support/library_file.h"
#include "tests/vst/plugin_sandbox.h"
#include "tests/support/sanitizer_build.h"

namespace vambrix::testing {
namespace {

TEST(VambrixLibrary, ExportsOnlyItsEntryPointUnderBothNames) {
    // -D reads the dynamic symbol table and --defined-only drops imports; the quotes keep a path
    // with spaces whole.
    const std::string listing =
        commandOutput("nm -D --defined-only '" + builtPluginPath().string() + "'");
    std::istringstream lines(listing);
    std::set<std::string> names;
    std::set<std::string> addresses;
    std::string address, type, name;
    // A line is read as address, type and name; empty output leaves names empty, which fails
    // below.
    while (lines >> address >> type >> name) {
        names.insert(name);
        addresses.insert(address);
        // T marks a global symbol in the code section.
        EXPECT_EQ(type, "T") << name;
    }
    EXPECT_EQ(names, (std::set<std::string>{"main", "VSTPluginMain"})) << listing;
    // A set keeps equal addresses once, so two names for one function give size 1.
    EXPECT_EQ(addresses.size(), 1u) << "main and VSTPluginMain are one function\n" << listing;
}

TEST(VambrixLibrary, NeedsOnlyTheCAndCxxRuntime) {
    SKIP_DEPENDENCY_CHECK_IN_SANITIZED_BUILD();
    const std::vector<std::string> needed = testing::neededLibraries(builtPluginPath());
    for (const std::string& library : needed)
        EXPECT_TRUE(testing::isCOrCxxRuntime(library)) << "needs " << library;
    // With an empty list the loop checks nothing and would pass.
    EXPECT_FALSE(needed.empty());
}

}  // namespace
}  // namespace vambrix::testing
