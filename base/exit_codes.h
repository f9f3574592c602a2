// The exit codes of vambrix.
#pragma once

namespace vambrix::tools {

inline constexpr int EXIT_DONE = 0;
// A file could not be read, written or understood.
inline constexpr int EXIT_FILE_ERROR = 1;
// Options or audio the renderer does not take: a usage error, more than
// two channels, a container that cannot hold the requested samples,
// settings under which the engine can compute nothing but silence.
inline constexpr int EXIT_REFUSED = 2;
// `vambrix check`: the settings file was read, with warnings.
inline constexpr int EXIT_WARNINGS = 3;

}  // namespace vambrix::tools
