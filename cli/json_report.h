// The reports --json prints, written by nlohmann's JSON library: always
// UTF-8. A file name whose bytes are not UTF-8 (a Latin-1 name, say) is
// written with U+FFFD for each byte that is not, and its bytes as they
// are, in hex, in a field of the same name with "_hex" after it.
#pragma once

#include <string>
#include <vector>

#include "metering/loudness.h"

namespace vambrix::tools {

// {"measurements": [{"label": ..., "file": ..., "integrated_lufs": ...}, ...]}
// with null for figures that are not finite (silence), to two decimals.
std::string loudnessJson(const std::vector<LoudnessRow>& rows);

// One entry of process's report: a rendered file's rows, or why it failed.
struct FileEntry {
    std::string input, output;
    bool done = false;
    std::string reason;  // when it failed
    uint64_t engineDroppedFrames = 0;
    uint64_t engineBandResets = 0;
    std::vector<LoudnessRow> rows;
};

// {"files": [{"input": ..., "output": ..., "status": "done" or "failed", ...}]}
std::string filesJson(const std::vector<FileEntry>& entries);

}  // namespace vambrix::tools
