// What the commands check about their settings before any audio runs: the
// preset named, a settings file that can be read, a status page that can
// be written. Each failure is a ToolError naming the file.
#pragma once

#include <string>

#include "render/presets.h"

namespace vambrix::tools {

const Preset& chosenPreset(const std::string& name);

// Opened (without waiting) and closed at once, so that a file the engine
// would skip in silence is reported before the render; only a regular
// file is taken (a pipe or a device would hold the render up).
void checkReadable(const std::string& path);

// Checked without making the page, which the engine makes at its first
// refresh, so that a run that fails before leaves nothing behind.
void checkStatusPageWritable(const std::string& path);

}  // namespace vambrix::tools
