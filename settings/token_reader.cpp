/*
 * Cuts tokens off the front of rest_, which holds the text still unread, so each call goes on
 * where the last one stopped.
 */
#include "settings/token_reader.h"

#include <algorithm>

namespace vambrix {
namespace {

// White space in the "C" locale, whatever the process locale is.
bool isSeparatorChar(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool TokenReader::next(std::string_view& token) {
    const char* const textEnd = rest_.data() + rest_.size();
    const char* const start = std::find_if_not(rest_.data(), textEnd, isSeparatorChar);
    if (start == textEnd) {
        rest_ = {};
        return false;
    }
    const size_t longest = std::min<size_t>(SETTINGS_TOKEN_MAX - 1, textEnd - start);
    const char* const end = std::find_if(start, start + longest, isSeparatorChar);
    const char* const zero = std::find(start, end, '\0');
    token = std::string_view(start, static_cast<size_t>(zero - start));
    // Resumes after the whole piece, not at its zero byte, so a, zero, b, space, c gives the
    // tokens a and c.
    rest_ = std::string_view(end, static_cast<size_t>(textEnd - end));
    return true;
}

}  // namespace vambrix
