// Reads a settings file into the engine's parameters.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/engine_params.h"

namespace vambrix {

// The most of a settings file that is read; the rest of a longer file is
// treated as absent. A real file holds about 220 tokens, a few kilobytes.
inline constexpr size_t SETTINGS_READ_MAX = 64 * 1024;

// Walks the text's tokens: a token equal to a key is followed by a
// separator token (never examined) and a value token, converted with the
// key's rule. A UTF-8 byte order mark at the start of the text is skipped.
// Gives how many settings were applied.
size_t readSettingsText(EngineParams& params, std::string_view text);

// The text after a UTF-8 byte order mark at its start (some editors write
// one), or all of it; the reader reads from there.
std::string_view textAfterByteOrderMark(std::string_view text);

// The same over the start of the settings file at `path` (at most
// SETTINGS_READ_MAX bytes, read in one read, only from a regular file).
// Returns false, changing nothing, when there is no such file to read.
bool readSettingsFile(EngineParams& params, const char* path);

// Stores a value token into the key's field with the key's rule: counts
// and look-aheads take only the token's leading integer.
void applySettingToken(EngineParams& params, const ParamKey& key, std::string_view valueToken);

}  // namespace vambrix
