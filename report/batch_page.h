// The page of a batch with reports: one row per input, linking to its
// report, sortable by any column.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "metering/loudness.h"

namespace vambrix::report {

// What a batch's page shows of each input.
struct BatchRow {
    std::string input;
    std::string output;
    // The report, relative to the page; empty when the render failed.
    std::string reportLink;
    std::string error;  // why the render failed
    std::optional<tools::LoudnessFigures> in;
    std::optional<tools::LoudnessFigures> out;
    std::vector<std::string> warnings;
};

// The file name of a batch's page in the output folder.
inline constexpr const char* BATCH_PAGE_NAME = "index.html";

std::string batchPage(const std::vector<BatchRow>& rows);

}  // namespace vambrix::report
