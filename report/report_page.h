// The report of one render: a page that opens anywhere without a network
// (its style and script inside it, its curves inline SVG that need no
// script; the script only zooms the time axis), and the same at full
// resolution as JSON for scripts.
#pragma once

#include <string>

#include "report/report_input.h"

namespace vambrix::report {

// At most this many runs of steps per curve on the page: about 2400
// points, whatever the length of the file.
inline constexpr size_t PAGE_BUCKETS = 1200;

std::string reportPage(const ReportInput& report);

// Every series at its full resolution, the summary and the notes.
std::string reportJson(const ReportInput& report);

}  // namespace vambrix::report
