// The values each settings key takes without a warning from the settings
// check: beside the key table, the one place that says so.
#pragma once

#include "engine/engine_params.h"

namespace vambrix {

// Inclusive bounds in the file's unit; an open side is infinite.
struct KeyRange {
    double low;
    double high;
};

KeyRange acceptedRange(const ParamKey& key);

inline bool inRange(const KeyRange& range, double value) {
    return value >= range.low && value <= range.high;
}

}  // namespace vambrix
