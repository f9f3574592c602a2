// Debian's LV2 hosts load the built bundle: lilv's lv2info lists it with
// its ports, lilv's lv2apply renders a file through it exactly as the VST
// renders the same samples, and ffmpeg's lv2 filter gives the same file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include <sndfile.h>

#include "renderer_fixture.h"
#include "tests/lv2/lv2_test_host.h"
#include "tests/vst/plugin_sandbox.h"
#include "tests/vst/reference_engine.h"
#include "tests/support/sanitizer_build.h"

namespace vambrix::lv2::test {
namespace {

using tools::test::AudioData;

constexpr const char* LV2INFO = "/usr/bin/lv2info";
constexpr const char* LV2APPLY = "/usr/bin/lv2apply";
constexpr const char* LV2_VALIDATE = "/usr/bin/lv2_validate";
constexpr const char* SORD_VALIDATE = "/usr/bin/sord_validate";
constexpr const char* FFMPEG = "/usr/bin/ffmpeg";
// The trailing space matters, because the command is appended straight after it. A host that hangs
// is ended after 60 seconds, so the test gets its output back and goes on.
constexpr const char* HOST_TIMEOUT = "timeout 60 ";
constexpr int32_t VST_BLOCK = 512;

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in: here
// it has to leave the test body itself. For the same reason it fits only in functions that return
// void.
#define REQUIRE_FILE(path)                                                            \
    if (!std::filesystem::exists(path))                                                \
        GTEST_SKIP() << path << " is not installed (cmake/install-deps.sh installs it)"

// Builds the shell line for a host. HOME is the sandbox's folder, so the plug-in inside the host
// reads the settings written there, and LV2_PATH names the built bundle's folder for lilv to
// search. Both assignments stand before timeout, which hands its environment on to the host.
// Standard error is merged in, so a failed check can print the host's complaints.
std::string inLv2Path(const std::filesystem::path& home, const std::string& command) {
    return "HOME='" + home.string() + "' LV2_PATH='" + builtLv2Path().string() + "' " +
           HOST_TIMEOUT + command + " 2>&1";
}

// lv2info's report, port by port: "Symbol" -> value and so on.
std::map<int, std::map<std::string, std::string>> portsOf(const std::string& report) {
    // Reads the report as a small state machine: a "Port 3:" line makes 3 the current port, and
    // the field lines after it are filed under 3 until the next such line. A port gets an entry
    // only once one of its fields is seen, and a field that is repeated within a port keeps its
    // last value.
    std::map<int, std::map<std::string, std::string>> ports;
    std::istringstream lines(report);
    const std::regex portLine(R"(^\s*Port (\d+):\s*$)");
    // The value group is lazy, so the closing \s*$ takes the trailing blanks and the value comes
    // out trimmed.
    const std::regex field(R"(^\s*(Symbol|Name|Minimum|Maximum|Designation):\s*(.*?)\s*$)");
    // No port seen yet. Fields above the first port line, such as the plug-in's own Name, are
    // dropped by the port >= 0 test below.
    int port = -1;
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, match, portLine)) port = std::stoi(match[1]);
        else if (port >= 0 && std::regex_match(line, match, field)) ports[port][match[1]] = match[2];
    }
    return ports;
}

TEST(Lv2RealHosts, Lv2infoListsThePluginWithItsPorts) {
    SKIP_IN_SANITIZED_BUILD("lv2info");
    REQUIRE_FILE(LV2INFO);
    vambrix::testing::PluginSandbox sandbox;
    const std::string report =
        vambrix::testing::commandOutput(inLv2Path(sandbox.home(), std::string(LV2INFO) + " " + PLUGIN_URI));
    EXPECT_NE(report.find("Name:              Vambrix"), std::string::npos) << report;
    // Matched as printed text, column spacing included; the port number ties the report to
    // PORT_LATENCY.
    EXPECT_NE(report.find("Has latency:       yes, reported by port " + std::to_string(PORT_LATENCY)),
              std::string::npos)
        << report;
    const auto ports = portsOf(report);
    // Fatal, since the lookups below use at(), which throws for a port or field that was not
    // parsed.
    ASSERT_EQ(ports.size(), PORT_COUNT) << report;
    for (int32_t knob = 0; knob < knobs::HOST_PARAMETER_COUNT; ++knob) {
        const auto& port = ports.at(static_cast<int>(PORT_FIRST_KNOB) + knob);
        EXPECT_EQ(port.at("Name"), knobs::parameterName(knob));
    }
    // A few ranges in the knobs' units, as the VST maps its 0..1.
    struct Range {
        // Limits are kept as the text lv2info prints, with six decimals, so they are compared as
        // strings without any rounding.
        uint32_t port;
        std::string symbol, minimum, maximum;
    };
    // Minimum is the lower number even where the knob runs the other way: for threshold_1, -5 dB
    // is knob value 0 and -18 dB is 13/25 = 0.52. Band symbols count from 1, so offset 4 is
    // reduction_5.
    for (const Range& r : std::vector<Range>{{PORT_FIRST_KNOB + 0, "agc_release", "0.100000", "0.500000"},
                                             {PORT_FIRST_KNOB + 1, "compressor_drive", "0.000000", "20.000000"},
                                             {PORT_FIRST_KNOB + 6, "threshold_1", "-30.000000", "-5.000000"},
                                             {PORT_FIRST_KNOB + 14, "release_gate", "20.000000", "60.000000"},
                                             {PORT_FIRST_KNOB + 27, "_15khz_lp", "0.000000", "1.000000"},
                                             {PORT_FIRST_KNOB + 28, "output_switch", "0.000000", "6.000000"},
                                             {PORT_LATENCY, "latency", "0.000000", "2334.000000"},
                                             {PORT_AGC_GAIN, "agc_gain", "-30.000000", "30.000000"},
                                             {PORT_FIRST_REDUCTION + 4, "reduction_5", "0.000000", "40.000000"}}) {
        const auto& port = ports.at(static_cast<int>(r.port));
        EXPECT_EQ(port.at("Symbol"), r.symbol);
        EXPECT_EQ(port.at("Minimum"), r.minimum) << r.symbol;
        EXPECT_EQ(port.at("Maximum"), r.maximum) << r.symbol;
    }
}

// The bundle's description checked against the LV2 schemas (every
// property within its domain and range), as strict hosts read it.
TEST(Lv2RealHosts, TheDescriptionPassesLv2Validate) {
    REQUIRE_FILE(LV2_VALIDATE);
    // lv2_validate is a script that runs sord_validate, so both must be there.
    REQUIRE_FILE(SORD_VALIDATE);
    // The echo adds the validator's exit status to the captured text, which is how the last check
    // sees it. After a timeout the status is 124, and "exit 0" is not found.
    const std::string report = vambrix::testing::commandOutput(
        std::string(HOST_TIMEOUT) + LV2_VALIDATE + " '" + (builtBundle() / "manifest.ttl").string() +
        "' '" + (builtBundle() / "Vambrix.ttl").string() + "' 2>&1; echo \"exit $?\"");
    EXPECT_NE(report.find("Found 0 errors"), std::string::npos) << report;
    EXPECT_NE(report.find("exit 0"), std::string::npos) << report;
}

// Three seconds of music-like stereo, as a 32-bit float file.
AudioData musicFile(int rate) {
    const vambrix::testing::StereoBlock music = testing::programSignal(3 * rate, 21);
    // Float samples keep the signal free of quantisation, so the host reads the very values that
    // vstRender is given.
    AudioData audio{rate, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}};
    for (size_t i = 0; i < music.left.size(); ++i) {
        audio.samples.push_back(music.left[i]);
        audio.samples.push_back(music.right[i]);
    }
    return audio;
}

// The VST plug-in on the same samples and the same settings file, in
// blocks as a host plays it, from its first frame (its delay included).
std::vector<float> vstRender(vambrix::testing::PluginSandbox& sandbox, const AudioData& input) {
    auto effect = sandbox.library().instantiate();
    std::vector<float> out;
    for (int64_t first = 0; first < input.frames(); first += VST_BLOCK) {
        // The last block is shorter when the length is no multiple of 512: 3 s at 44100 Hz is
        // 132300 frames, which is 258 full blocks and one of 204.
        const auto n = static_cast<int32_t>(std::min<int64_t>(VST_BLOCK, input.frames() - first));
        vambrix::testing::StereoBlock in = vambrix::testing::filledBlock(n, 0.0f), block = in;
        for (int32_t i = 0; i < n; ++i) {
            // Input is interleaved stereo: frame f has its left sample at 2f and its right one at
            // 2f + 1.
            in.left[static_cast<size_t>(i)] = input.samples[static_cast<size_t>((first + i) * 2)];
            in.right[static_cast<size_t>(i)] = input.samples[static_cast<size_t>((first + i) * 2 + 1)];
        }
        effect->processReplacing(in.left, in.right, block.left, block.right);
        for (int32_t i = 0; i < n; ++i) {
            out.push_back(block.left[static_cast<size_t>(i)]);
            out.push_back(block.right[static_cast<size_t>(i)]);
        }
    }
    return out;
}

void expectSameSamples(const std::vector<float>& actual, const std::vector<float>& expected) {
    // Sizes come first because the loop indexes both vectors. Samples must be equal exactly, with
    // no tolerance, and the first difference ends the comparison. A fatal failure here returns
    // from this helper only, not from the calling test.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(actual[i], expected[i]) << "sample " << i << " (frame " << i / 2 << ")";
}

TEST(Lv2RealHosts, Lv2applyRendersAsTheVstDoes) {
    SKIP_IN_SANITIZED_BUILD("lv2apply");
    REQUIRE_FILE(LV2APPLY);
    struct Case {
        int rate;
        std::string controls;  // set before the first block: the starting position only
    };
    // The second case gives lv2apply a gain and a switch position, while vstRender moves no knob.
    // Equal output therefore shows that values set before the first block leave the sound of the
    // settings file as it is.
    for (const Case& c : std::vector<Case>{{44100, ""},
                                           {48000, " -c final_gain 12 -c output_switch 3"}}) {
        SCOPED_TRACE(std::to_string(c.rate) + c.controls);
        vambrix::testing::PluginSandbox sandbox;
        // Written before either plug-in is loaded; both then run from this one file, as lv2apply
        // gets the same HOME.
        sandbox.writeSettings(tools::test::readText(tools::test::defaultPresetPath()));
        const AudioData input = musicFile(c.rate);
        const std::string in = (sandbox.home() / "in.wav").string();
        const std::string out = (sandbox.home() / "out.wav").string();
        tools::test::writeAudio(in, input);
        const std::string log = vambrix::testing::commandOutput(inLv2Path(
            sandbox.home(), std::string(LV2APPLY) + " -i '" + in + "' -o '" + out + "'" +
                                c.controls + " " + PLUGIN_URI));
        const AudioData rendered = tools::test::readAudio(out);
        ASSERT_EQ(rendered.sampleRate, c.rate) << log;
        expectSameSamples(rendered.samples, vstRender(sandbox, input));
    }
}

TEST(Lv2RealHosts, FfmpegsLv2FilterGivesWhatLv2applyGives) {
    SKIP_IN_SANITIZED_BUILD("lv2apply");
    REQUIRE_FILE(LV2APPLY);
    REQUIRE_FILE(FFMPEG);
    vambrix::testing::PluginSandbox sandbox;
    sandbox.writeSettings(tools::test::readText(tools::test::defaultPresetPath()));
    const std::string in = (sandbox.home() / "in.wav").string();
    tools::test::writeAudio(in, musicFile(44100));
    const std::string byLilv = (sandbox.home() / "lilv.wav").string();
    const std::string byFfmpeg = (sandbox.home() / "ffmpeg.wav").string();
    // The filter's option parser takes ':' as a separator unless escaped.
    const std::string uri = std::regex_replace(PLUGIN_URI, std::regex(":"), "\\\\:");
    const std::string lilvLog = vambrix::testing::commandOutput(inLv2Path(
        sandbox.home(), std::string(LV2APPLY) + " -i '" + in + "' -o '" + byLilv + "' " + PLUGIN_URI));
    // Each colon of the URI carries two backslashes here, as ffmpeg unescapes twice: the filter
    // graph parser turns \\: into \: and the option parser turns that into a plain colon. The
    // single quotes keep the shell from touching them. pcm_f32le writes 32-bit floats, which the
    // exact comparison needs.
    const std::string ffmpegLog = vambrix::testing::commandOutput(inLv2Path(
        sandbox.home(), std::string(FFMPEG) + " -nostdin -loglevel error -y -i '" + in +
                            "' -af 'lv2=p=" + uri + "' -c:a pcm_f32le '" + byFfmpeg + "'"));
    const AudioData lilv = tools::test::readAudio(byLilv);
    const AudioData ffmpeg = tools::test::readAudio(byFfmpeg);
    ASSERT_GT(ffmpeg.frames(), 0) << ffmpegLog;
    // Two silent files would also compare equal, so the level is checked before the samples.
    EXPECT_GT(tools::test::rms(ffmpeg.samples), 0.01) << "the engine's output, not silence";
    expectSameSamples(ffmpeg.samples, lilv.samples);
}

}  // namespace
}  // namespace vambrix::lv2::test
