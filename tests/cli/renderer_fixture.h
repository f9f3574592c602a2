// What the renderer's tests share: a temporary folder that is also HOME,
// audio files written and read with libsndfile, the program run as a
// subprocess, and the engine run directly for reference.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace vambrix::tools::test {

struct AudioData {
    int sampleRate = 0;
    int channels = 0;
    int fileFormat = 0;
    std::vector<float> samples;  // interleaved
    int64_t frames() const { return channels == 0 ? 0 : std::ssize(samples) / channels; }
};

// Writes the samples; fails the test if libsndfile refuses.
void writeAudio(const std::string& path, const AudioData& audio);
AudioData readAudio(const std::string& path);

// A few sines and a little noise, deterministic, peak about -6 dBFS.
std::vector<float> programSignal(int64_t frames, int channels);
// programSignal in stereo with bright hi-hat-like bursts (first differences
// of noise, much of their peaks between the samples): hot material that
// needs the true-peak ceiling.
std::vector<float> brightProgram(int rate, double seconds);

struct RunResult {
    int exitCode = -1;
    std::string errorText;   // standard error
    std::string outputText;  // standard output
};

// Runs the vambrix program with the arguments (each quoted for the shell).
RunResult runVambrix(const std::vector<std::string>& args);

// The engine as a host runs it: a fresh engine, `presetFile` read once if
// given, `settingsFile` read by the first refresh and on the engine's
// cadence, replacing float blocks. Mono input feeds both channels; mono
// output is the left channel.
std::vector<float> engineReference(const AudioData& input, const std::string& settingsFile,
                                   const std::string& statusPage = "",
                                   const std::string& presetFile = "");

// A shipped preset, as a settings file.
std::string presetPath(const std::string& name);
inline std::string defaultPresetPath() { return presetPath("default"); }

// A stereo sine of `amplitude` in both channels.
std::vector<float> stereoSine(int64_t frames, int rate, double hz, double amplitude);

double rms(const float* samples, size_t count);
inline double rms(const std::vector<float>& samples) { return rms(samples.data(), samples.size()); }
double decibels(double linear);

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

// Each test runs in its own temporary folder, which is HOME as well, so
// nothing reaches a real settings file.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    // Names of the files in the folder (hidden ones too).
    std::vector<std::string> folderEntries(const std::string& sub = "") const;

private:
    std::unique_ptr<vambrix::testing::TempFolder> temp_;
    std::string folder_;
    std::string savedHome_;
};

}  // namespace vambrix::tools::test
