// A series of one value per step cut down to what a picture of it needs:
// at most `buckets` runs of steps, each drawn by its lowest and its
// highest value at their own times, so that no peak or dip disappears.
#pragma once

#include <cstddef>
#include <vector>

namespace vambrix::report {

struct SeriesPoint {
    size_t index;  // of the value in the series
    float value;
};

// Every value when there are at most 2 * buckets of them; otherwise the
// lowest and the highest of each run, in time order (one where they are
// the same value). NaN values are left out.
std::vector<SeriesPoint> decimate(const std::vector<float>& values, size_t buckets);

}  // namespace vambrix::report
