// Splits the text of a settings file into its white-space separated tokens.
#pragma once

#include <cstddef>
#include <string_view>

namespace vambrix {

// A token has at most 99 characters (a buffer of 100 with its terminating
// zero); a longer run is read in pieces of at most 99.
inline constexpr size_t SETTINGS_TOKEN_MAX = 100;

class TokenReader {
public:
    explicit TokenReader(std::string_view text) : rest_(text) {}

    // Moves to the next token and puts its text in `token`: the piece up to
    // its first zero byte, if it has one, as a C string would end there. At
    // the end of the text it returns false and leaves `token` as it was.
    bool next(std::string_view& token);

private:
    std::string_view rest_;
};

}  // namespace vambrix
