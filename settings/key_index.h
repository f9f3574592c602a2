// Finds the key a token spells in the key table, by a hash of the token
// rather than a comparison with each of the 73 keys.
#pragma once

#include <cstddef>
#include <string_view>

namespace vambrix {

inline constexpr size_t NO_KEY = static_cast<size_t>(-1);

// The position in paramKeys() of the key spelled exactly as `token` (case
// matters), or NO_KEY.
size_t findParamKey(std::string_view token);

}  // namespace vambrix
