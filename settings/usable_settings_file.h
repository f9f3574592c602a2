// Whether a settings file is one to run on. A program that starts on a
// settings file which is missing, empty, cut short to nothing, binary, of
// another text encoding or something other than a file would run on the
// engine's bare defaults, which are silent: such a file counts as missing,
// so that the program falls back to its built-in preset and says why.
#pragma once

#include <string>

namespace vambrix {

// True when `path` names a regular file that can be read and whose start,
// as the settings refresh reads it, sets at least one key. Otherwise
// `found` is a short text of what is there, to follow "is" in a message:
// "missing", "missing (no path)" for an empty path, "a folder", "a pipe",
// "a device", "a socket", "not a regular file", "unreadable", "empty",
// "not text" (no key, and zero bytes: binary, UTF-16, a sparse file's
// hole), "text that sets no key". Opens nothing but a regular file and never waits on it.
bool usableSettingsFile(const std::string& path, std::string& found);

}  // namespace vambrix
