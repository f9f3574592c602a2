/*
 * Thins a long series for drawing by splitting its steps into runs and keeping the positions of
 * each run's two extremes. A series short enough to be drawn whole is copied, which leaves the run
 * loop at least two steps per run.
 */
#include "report/decimation.h"

#include <cmath>

namespace vambrix::report {

std::vector<SeriesPoint> decimate(const std::vector<float>& values, size_t buckets) {
    std::vector<SeriesPoint> points;
    if (buckets == 0) return points;
    if (values.size() <= 2 * buckets) {
        for (size_t i = 0; i < values.size(); ++i)
            if (!std::isnan(values[i])) points.push_back({i, values[i]});
        return points;
    }
    points.reserve(2 * buckets);
    for (size_t b = 0; b < buckets; ++b) {
        // Runs of whole steps, their lengths differing by one at most.
        const size_t first = b * values.size() / buckets;
        const size_t end = (b + 1) * values.size() / buckets;
        // `end` lies outside the run, so it stands for "none yet"; a run of nothing but NaN leaves
        // it there and adds no point.
        size_t low = end, high = end;
        for (size_t i = first; i < end; ++i) {
            if (std::isnan(values[i])) continue;
            if (low == end || values[i] < values[low]) low = i;
            if (high == end || values[i] > values[high]) high = i;
        }
        if (low == end) continue;
        if (low == high) {
            points.push_back({low, values[low]});
            continue;
        }
        const size_t earlier = low < high ? low : high, later = low < high ? high : low;
        points.push_back({earlier, values[earlier]});
        points.push_back({later, values[later]});
    }
    return points;
}

}  // namespace vambrix::report
