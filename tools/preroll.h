// The pre-roll: the engine run over the start of the file before the
// render, so that the render finds it settled.
#pragma once

#include <cstdint>

#include "tools/engine_stream.h"
#include "tools/progress_bar.h"
#include "tools/sound_file.h"

namespace vambrix::tools {

// How many frames a pre-roll of at most `frames` runs over: fewer for a
// short file, and a whole number of frames at the engine's rate too.
int64_t prerollLength(const EngineStream& stream, const SoundReader& reader, int64_t frames);

// Runs the stream over the reader's frames 1 to `length` (from
// prerollLength) played backwards, ending next to frame 0, and leaves the
// reader at the start. Rendering from there finds the AGC, the compressors and the
// limiters settled, and the filters, the look-ahead lines and the
// resampler holding audio that leads smoothly into frame 0. `progress`
// counts the pre-roll's frames.
void prerollEngine(EngineStream& stream, SoundReader& reader, int64_t length,
                   ProgressBar& progress);

}  // namespace vambrix::tools
