// `vambrix stream`: audio from standard input through the engine to
// standard output as it comes, block by block, so that it can sit between
// two programs of a live chain.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vambrix::tools {

inline constexpr double STREAM_CEILING_DBTP = -1.0;

struct StreamCommand {
    bool raw = false;  // raw little-endian samples instead of a WAV stream
    int rate = 0;      // raw only
    int channels = 0;  // raw only
    std::string bits;  // raw only: 16, 24 or 32f
    bool resample = true;
    bool dither = true;
    std::optional<std::string> settingsFile;
    std::optional<std::string> statusPage;
    std::optional<std::string> preset;
    // The renderer's true-peak ceiling after the engine, -1 dBTP unless
    // told otherwise (by --ceiling or --for); none: the engine's output
    // alone, what the plug-ins give.
    std::optional<double> ceilingDbtp = STREAM_CEILING_DBTP;
    // Silence on the input longer than this, in stream time, is dead air:
    // said on standard error and shown by the console.
    double deadAirSeconds = 10.0;
    // The console: [ADDRESS:]PORT to serve it on, the token it asks for
    // (generated when not given), and origins it is also served under
    // (a reverse proxy's https://NAME).
    std::optional<std::string> console;
    std::optional<std::string> consoleToken;
    std::vector<std::string> consoleOrigins;
};

// The delay the stream adds, for the help text: the engine's look-ahead,
// kept as a plug-in keeps it, and what the resampler and the ceiling hold.
std::string streamDelayText();

// Reads inFd, writes outFd; the exit code.
int streamAudio(const StreamCommand& command, int inFd, int outFd);

// On standard input and output, ending at SIGTERM or SIGINT.
int runStream(const StreamCommand& command);

}  // namespace vambrix::tools
