// Third-party hosts from Debian load the built plug-in and report what they
// see; the test host loads a third-party plug-in, so its own view of the
// binary interface is checked against theirs.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/vst/plugin_sandbox.h"
#include "tests/vst/reference_engine.h"
#include "tests/support/sanitizer_build.h"

namespace vambrix::testing {
namespace {

// Runs the plug-in scanners of Ardour and Qtractor as separate processes on the built plug-in and
// compares what they print with the identity and shape expected of it. Both get the sandbox's
// directory as HOME. The last test turns the check around: Ardour's scanner and this test host
// read the same third-party plug-in and must agree. A test skips itself when a program or plug-in
// it needs is not installed.
constexpr const char* ARDOUR_SCANNER = "/usr/lib/ardour7/ardour-vst-scanner";
constexpr const char* ARDOUR_LIBRARIES = "/usr/lib/ardour7";
constexpr const char* QTRACTOR_SCANNER = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan";
constexpr const char* THIRD_PARTY_PLUGIN = "/usr/lib/vst/lsp-plugins/compressor-stereo.so";
// Ends a scanner that hangs after 120 seconds; the trailing space separates it from the command
// appended next.
constexpr const char* SCAN_TIMEOUT = "timeout 120 ";
// 'VMBX' with the first character in the most significant byte.
constexpr const char* UNIQUE_ID_DECIMAL = "1447903832";
// In lower case, because the pattern for Qtractor's line accepts only the digits 0-9 and a-f.
constexpr const char* UNIQUE_ID_HEX = "0x564d4258";

// Belongs directly in a test body: GTEST_SKIP returns from the function it stands in, so inside a
// helper the test would carry on.
#define REQUIRE_FILE(path)                                                            \
    if (!std::filesystem::exists(path))                                                \
        GTEST_SKIP() << path << " is not installed (cmake/install-deps.sh installs it)"

// The scanners exit 0 even when a plug-in fails; only their output tells.
std::string ardourScan(const PluginSandbox& sandbox, const std::string& plugin) {
    // The variables set in front of timeout are inherited by the scanner it starts. Standard error
    // joins the report, so a failed check can print the scanner's complaints. The paths stand in
    // single quotes and must not contain one.
    return commandOutput(std::string("LD_LIBRARY_PATH=") + ARDOUR_LIBRARIES + " HOME='" +
                      sandbox.home().string() + "' " + SCAN_TIMEOUT + ARDOUR_SCANNER + " -v -f '" +
                      plugin + "' 2>&1");
}

// Returns the first match in the whole text. The leading space keeps "id" from matching the end of
// a longer attribute name, and "(absent)" makes a missing attribute fail its comparison with a
// readable value.
std::string xmlAttribute(const std::string& xml, const std::string& name) {
    std::smatch match;
    if (std::regex_search(xml, match, std::regex(" " + name + "=\"([^\"]*)\"")))
        return match[1];
    return "(absent)";
}

TEST(RealHosts, ArdoursScannerLoadsThePlugin) {
    SKIP_IN_SANITIZED_BUILD("Ardour's scanner");
    REQUIRE_FILE(ARDOUR_SCANNER);
    PluginSandbox sandbox;
    // With a settings file in place, the missing-file warning stays out of the report.
    sandbox.writeSettings("OutSwitchB1 = 1\n");
    const std::string report = ardourScan(sandbox, builtPluginPath().string());
    EXPECT_EQ(xmlAttribute(report, "name"), "Vambrix VST 1.39") << report;
    EXPECT_EQ(xmlAttribute(report, "id"), UNIQUE_ID_DECIMAL) << report;
    EXPECT_EQ(xmlAttribute(report, "creator"), VAMBRIX_VST_VENDOR_EXPECTED) << report;
    EXPECT_EQ(xmlAttribute(report, "n_inputs"), "2") << report;
    EXPECT_EQ(xmlAttribute(report, "n_outputs"), "2") << report;
    EXPECT_EQ(xmlAttribute(report, "can_process_replace"), "1") << report;
    EXPECT_EQ(xmlAttribute(report, "has_editor"), "0") << report;
}

TEST(RealHosts, QtractorsScannerLoadsThePlugin) {
    SKIP_IN_SANITIZED_BUILD("Qtractor's scanner");
    REQUIRE_FILE(QTRACTOR_SCANNER);
    PluginSandbox sandbox;
    sandbox.writeSettings("OutSwitchB1 = 1\n");
    const std::string report =
        commandOutput("echo 'VST:" + builtPluginPath().string() + "' | HOME='" +
                   sandbox.home().string() + "' " + SCAN_TIMEOUT + QTRACTOR_SCANNER + " 2>&1");
    // VST|name|inputs:outputs|midi in:out|controls in:out|flags|path|index|id
    const std::regex line("VST\\|([^|]*)\\|([0-9]+):([0-9]+)\\|[^|]*\\|[^|]*\\|([^|]*)\\|[^|]*\\|0\\|(0x[0-9a-f]+)");
    // Groups 1 to 3 are name, inputs and outputs, 4 is the flags, which go unchecked, and 5 is the
    // identifier. Only a line with index 0 matches.
    std::smatch match;
    ASSERT_TRUE(std::regex_search(report, match, line)) << report;
    EXPECT_EQ(match[1], "Vambrix VST 1.39");
    EXPECT_EQ(match[2], "2");
    EXPECT_EQ(match[3], "2");
    EXPECT_EQ(match[5], UNIQUE_ID_HEX);
}

// Name, identifier and shape of a third-party plug-in as the test host
// reads them must be what Ardour's scanner reads; and it must process.
TEST(RealHosts, TheTestHostSeesAThirdPartyPluginAsArdourDoes) {
    SKIP_IN_SANITIZED_BUILD("the LSP plug-in");
    REQUIRE_FILE(THIRD_PARTY_PLUGIN);
    REQUIRE_FILE(ARDOUR_SCANNER);
    PluginSandbox sandbox;
    const std::string report = ardourScan(sandbox, THIRD_PARTY_PLUGIN);

    // Declared before the effect, so that the effect is destroyed while its library is still
    // loaded.
    PluginLibrary library(THIRD_PARTY_PLUGIN);
    ASSERT_TRUE(library.loaded()) << library.error();
    auto effect = library.instantiate();
    ASSERT_NE(effect, nullptr);
    const vst2::AEffect& record = effect->record();
    EXPECT_EQ(record.magic, vst2::kEffectMagic);
    EXPECT_EQ(effect->text(vst2::effGetEffectName), xmlAttribute(report, "name")) << report;
    EXPECT_EQ(std::to_string(record.uniqueID), xmlAttribute(report, "id")) << report;
    EXPECT_EQ(std::to_string(record.numInputs), xmlAttribute(report, "n_inputs"));
    EXPECT_EQ(std::to_string(record.numOutputs), xmlAttribute(report, "n_outputs"));
    EXPECT_EQ((record.flags & vst2::effFlagsCanReplacing) != 0 ? "1" : "0",
              xmlAttribute(report, "can_process_replace"));
    EXPECT_GT(record.numParams, 0);

    constexpr int32_t FRAMES = 512;
    // The block size is announced while the effect is still off; it is switched on before any
    // audio and off again at the end.
    effect->dispatch(vst2::effSetBlockSize, 0, FRAMES);
    effect->dispatch(vst2::effMainsChanged, 0, 1);
    const StereoBlock in = programSignal(FRAMES, 1);
    StereoBlock out = filledBlock(FRAMES, 9.0f);
    effect->processReplacing(in.left, in.right, out.left, out.right);
    EXPECT_NE(out.left[FRAMES - 1], 9.0f);  // the plug-in wrote its output
    effect->dispatch(vst2::effMainsChanged, 0, 0);
}

}  // namespace
}  // namespace vambrix::testing
