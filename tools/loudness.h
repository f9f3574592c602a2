// Loudness of a stream as EBU R 128 measures it (libebur128), and the table
// and JSON the renderer prints of it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vambrix::tools {

struct LoudnessFigures {
    double integratedLufs;  // -inf for silence
    double rangeLu;
    double truePeakDbtp;
    double samplePeakDbfs;
};

class LoudnessMeter {
public:
    LoudnessMeter(int channels, int sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const float* interleaved, size_t frames);
    LoudnessFigures figures() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    int channels_;
};

// Measures a whole file; throws ToolError for a file that cannot be read.
LoudnessFigures measureFile(const std::string& path);

struct LoudnessRow {
    std::string label;  // "input", "output" or the file name
    std::string file;
    LoudnessFigures figures;
};

// A header and one aligned line per row.
std::string loudnessTable(const std::vector<LoudnessRow>& rows);

// {"measurements": [{"label": ..., "file": ..., "integrated_lufs": ...}, ...]}
// with null for figures that are not finite (silence).
std::string loudnessJson(const std::vector<LoudnessRow>& rows);

}  // namespace vambrix::tools
