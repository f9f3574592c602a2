// Whether a settings file is there to run on: a regular file (or a link
// to one) that can be read and sets at least one key. A host that finds
// none runs on a preset of its own instead, and says so with what it found.
#pragma once

#include <string>

namespace vambrix {

// True when the file at `path` is usable. Otherwise `found` is a short
// text of what is there instead, for a one-line note: "no file", "a
// folder", "not a regular file", "a file that cannot be read", "an empty
// file", "a file that sets no key", "no home folder" (an empty path).
bool usableSettingsFile(const std::string& path, std::string& found);

}  // namespace vambrix
