#include "settings/token_reader.h"

namespace vambrix {
namespace {

// White space in the "C" locale, whatever the process locale is.
bool isSeparatorChar(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool readToken(std::FILE* file, TokenBuffer& token) {
    int c = std::getc(file);
    while (c != EOF && isSeparatorChar(c)) c = std::getc(file);
    if (c == EOF) return false;

    size_t length = 0;
    while (c != EOF && !isSeparatorChar(c)) {
        token.text[length++] = static_cast<char>(c);
        if (length == SETTINGS_TOKEN_MAX - 1) break;  // the rest is the next piece
        c = std::getc(file);
    }
    token.text[length] = '\0';
    return true;
}

}  // namespace vambrix
