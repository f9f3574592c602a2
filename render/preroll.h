// The pre-roll: the engine run over the start of the file played
// backwards before the render, ending next to frame 0, so that the render
// finds the AGC, the compressors and the limiters settled, and the
// filters, the look-ahead lines and the resampler holding audio that leads
// smoothly into frame 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "render/engine_stream.h"
#include "audio_io/sound_file.h"

namespace vambrix::tools {

// How long a pre-roll is, at the file's rate and at the engine's.
struct PrerollLength {
    // The file's frames 1 to fileFrames, played from the last to frame 1.
    int64_t fileFrames = 0;
    // What they become at the engine's rate.
    size_t engineFrames = 0;
    // The last of those engine frames, which go on through the resampler
    // to the output's rate (and are dropped there) so that its filter holds
    // the audio before frame 0; and what they become at the output's rate.
    size_t warmUpEngineFrames = 0;
    size_t warmUpOutputFrames = 0;
};

// On a stream, which cannot seek, the pre-roll's frames are kept in
// memory, at most this much of them (about 170 s of stereo at 48 kHz).
inline constexpr int64_t STREAM_PREROLL_MAX_BYTES = int64_t{64} << 20;

// The frames at the start of the file that a pre-roll of about `seconds`
// may run over, with frame 0 (which it does not repeat): counted by
// reading, since a header can promise more frames than the file holds.
// 0 for a file without audio. Leaves the reader at frame 0 (a stream
// keeps them in memory to go back among).
int64_t readablePrerollFrames(double seconds, SoundReader& reader);

// A pre-roll of about `seconds` over the first `readableFrames` of the
// file (from readablePrerollFrames): never longer than those less frame 0,
// and a whole number of frames at both rates.
PrerollLength prerollLength(double seconds, int64_t readableFrames, const StreamOptions& stream);

// Runs the stream over the pre-roll, then leaves the reader at frame 0
// and the stream at the point where the render starts. `advanced` hears
// how many pre-roll frames are done.
void runPreroll(EngineStream& stream, SoundReader& reader, const PrerollLength& length,
                const std::function<void(int64_t)>& advanced);

}  // namespace vambrix::tools
