// Reads the white-space separated tokens of a settings file.
#pragma once

#include <cstddef>
#include <cstdio>

namespace vambrix {

// Token buffer size including the terminating zero: a token has at most
// 99 characters; a longer run is read in pieces of at most 99.
inline constexpr size_t SETTINGS_TOKEN_MAX = 100;

struct TokenBuffer {
    char text[SETTINGS_TOKEN_MAX] = {};
};

// Reads the next token into the buffer. At the end of the file it returns
// false and leaves the buffer as it was.
bool readToken(std::FILE* file, TokenBuffer& token);

}  // namespace vambrix
