// Reads a settings file into the engine's parameters.
#pragma once

#include <cstdio>

#include "engine/engine_params.h"

namespace vambrix {

// Walks the file's tokens: a token equal to a key is followed by a
// separator token (never examined) and a value token, converted with the
// key's rule. A file that cannot be opened changes nothing.
void readSettingsFile(EngineParams& params, const char* path);

// The same walk over a file that is already open (read to its end).
void readSettingsStream(EngineParams& params, std::FILE* file);

// Stores a value token into the key's field with the key's rule: counts
// and look-aheads take only the token's leading integer.
void applySettingToken(EngineParams& params, const ParamKey& key, const char* valueToken);

}  // namespace vambrix
