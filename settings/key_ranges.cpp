#include "settings/key_ranges.h"

#include <limits>

namespace vambrix {

KeyRange acceptedRange(const ParamKey& key) {
    constexpr double OPEN = std::numeric_limits<double>::infinity();
    switch (key.rule) {
        // Times, rates, counts of frames and the pre-emphasis time below 0
        // turn a stage round or stop it.
        case ParamRule::Time:
        case ParamRule::RisingRate:
        case ParamRule::FallingRate:
        case ParamRule::Count:
        case ParamRule::Emphasis: return {0.0, OPEN};
        // Look-aheads are held inside their lines.
        case ParamRule::Lookahead: return {0.0, double{LOOKAHEAD_MAX}};
        case ParamRule::Level:
        case ParamRule::Plain: break;
    }
    return {-OPEN, OPEN};
}

}  // namespace vambrix
