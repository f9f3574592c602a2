// End to end: settings far out of range take the engine's output beyond a
// float's range. The renderer says in one line how many frames the engine
// could not compute and how much of the output is silence; an output of
// nothing but silence is refused and not written.
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "renderer_fixture.h"

namespace vambrix::tools::test {
namespace {

constexpr int WAV16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int ENGINE_RATE = 44100;
constexpr int STEREO = 2;

std::vector<std::string> linesWith(const std::string& text, const std::string& words) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(words) != std::string::npos) found.push_back(line);
    return found;
}

struct HostileRender {
    const char* name;
    const char* line;  // added to the default preset
    int exitCode;
    // What the one line about it says (none: no such line).
    std::vector<std::string> words;
};

class HostileSettingsRender : public RendererTest,
                              public ::testing::WithParamInterface<HostileRender> {};

TEST_P(HostileSettingsRender, SaysInOneLineWhatTheEngineCouldNotCompute) {
    const HostileRender& c = GetParam();
    writeAudio(path("in.wav"), {ENGINE_RATE, STEREO, WAV16, programSignal(6 * ENGINE_RATE, STEREO)});
    writeText(path("hostile.in"), readText(defaultPresetPath()) + c.line + "\n");
    const RunResult run = runVambrix({"process", path("in.wav"), path("out.wav"), "--settings",
                                      path("hostile.in"), "--json"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.errorText;
    // Before the render, the settings' check found it on generated program
    // material; then the render says what it found on the file's.
    const std::vector<std::string> predicted =
        linesWith(run.errorText, "run over 6 s of generated program material");
    EXPECT_EQ(predicted.size(), c.words.empty() ? 0u : 1u) << run.errorText;
    std::vector<std::string> said = linesWith(run.errorText, "could not compute");
    std::erase_if(said, [](const std::string& line) {
        return line.find("generated program material") != std::string::npos;
    });
    const bool written = c.exitCode == 0;
    EXPECT_EQ(std::filesystem::exists(path("out.wav")), written);
    if (!written) {
        EXPECT_EQ(folderEntries(), (std::vector<std::string>{"hostile.in", "in.wav"}))
            << "no temporary file left";
    }
    if (c.words.empty()) {
        EXPECT_EQ(said.size(), 0u) << run.errorText;
        EXPECT_NE(run.outputText.find("\"engine_dropped_frames\": 0,"), std::string::npos);
        return;
    }
    ASSERT_EQ(said.size(), 1u) << run.errorText;
    for (const std::string& words : c.words) EXPECT_NE(said[0].find(words), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(path("hostile.in")), std::string::npos) << "names the settings: " << said[0];
    long long dropped = 0, ran = 0;
    const std::string counts = said[0].substr(said[0].find("could not compute"));
    ASSERT_EQ(std::sscanf(counts.c_str(), "could not compute %lld of the %lld frames", &dropped, &ran), 2)
        << said[0];
    EXPECT_GT(dropped, 0);
    // The file's frames and the engine's delay flushed after them.
    EXPECT_EQ(ran, 6 * ENGINE_RATE + 2334);
    if (written) {
        EXPECT_NE(run.outputText.find("\"engine_dropped_frames\": " + std::to_string(dropped) + ","),
                  std::string::npos)
            << run.outputText;
    } else {
        EXPECT_NE(run.outputText.find("\"status\": \"failed\""), std::string::npos) << run.outputText;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HostileSettingsRender,
    ::testing::Values(
        HostileRender{"PlainSettings", "", 0, {}},
        // The first frame of sound gives inf; the chain starts again with
        // its look-ahead empty, and so on: nothing but silence comes out.
        HostileRender{"FinalGainOf1000dB", "FinalGain = 1000", 2,
                      {"vambrix: error: ", "settings values far out of range",
                       "wrote them as silence, starting its chain again",
                       "the whole output is silence, nothing written to"}},
        HostileRender{"BandSwitchOfMinus1e50", "OutSwitchB4 = -1e50", 2,
                      {"vambrix: error: ", "the whole output is silence"}},
        // Sound for a while, then frames the engine cannot compute.
        HostileRender{"DriveOf3100dB", "in_drive = 3100", 0,
                      {"vambrix: warning: ", "wrote them as silence, starting its chain again",
                       " of the output's 6.0 s are silence",
                       "likely cause: settings values far out of range in "}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vambrix::tools::test
