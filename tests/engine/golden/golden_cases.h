// The engine's output, fixed as digests: every signal below through every
// settings file below (the shipped presets among them) and every sample
// path, folded into one 64-bit hash of the output samples and one of the
// status pages the refresh wrote. Any change to the engine's arithmetic
// shows as a changed digest; the stored table is rewritten only on purpose,
// by the write_golden_digests tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vambrix::golden {

// Frames of every signal: long enough for the start-up read and two
// refreshes inside the frame loop, and for the holds to run out.
inline constexpr int32_t SIGNAL_FRAMES = 90000;

struct Signal {
    std::string name;
    std::vector<float> left, right;
};

// Made with additions, multiplications and divisions alone (no library
// functions), so that every build and platform feeds the same samples.
std::vector<Signal> signals();

struct Settings {
    std::string name;
    // The settings file; none means the engine keeps its values at load.
    std::optional<std::string> text;
};

// The shipped presets (every presets/*.in) and the settings that reach the
// branches the presets do not.
std::vector<Settings> settingsCases(const std::string& presetsDir);

enum class SamplePath { Float, FloatAdding, Int16 };
inline constexpr SamplePath SAMPLE_PATHS[] = {SamplePath::Float, SamplePath::FloatAdding,
                                              SamplePath::Int16};
const char* pathName(SamplePath path);

struct Digest {
    uint64_t output = 0;
    uint64_t pages = 0;
    bool operator==(const Digest&) const = default;
};

// Runs a freshly loaded engine as a host does (one refresh at start-up,
// then blocks of `blockFrames`) over the signal, with the settings file and
// status page in `folder`.
Digest runCase(const Signal& signal, const Settings& settings, SamplePath path,
               int32_t blockFrames, const std::string& folder);

// One line of the stored table: "settings signal path output pages".
struct Entry {
    std::string settings, signal, path;
    Digest digest;
};
std::string formatEntry(const Entry& entry);
std::optional<Entry> parseEntry(const std::string& line);

// The block size the stored table was written with.
inline constexpr int32_t TABLE_BLOCK_FRAMES = 512;

}  // namespace vambrix::golden
