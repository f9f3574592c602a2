/*
 * Builds a self-contained HTML page with one table row per batch entry, appending to a single
 * string from the head to the closing tag. Stylesheet and sorting script are copied in from the
 * embedded files, because the page's content policy permits inline style and script and loads
 * nothing else. Names, links, errors and warnings pass through htmlText before they enter the
 * markup.
 */
#include "report/batch_page.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "report/svg_chart.h"
#include "report/web_files.h"

namespace vambrix::report {
namespace {

constexpr size_t FIGURE_TEXT_MAX = 64;

// Linear search by exact name; an unknown name gives an empty view, so the page is then built
// without that style or script instead of failing.
std::string_view webFile(std::string_view name) {
    for (const web::EmbeddedFile& file : web::EMBEDDED_FILES)
        if (file.name == name) return file.data;
    return {};
}

// A cell with its text and, for sorting, its number (empty: sorts last).
std::string figureCell(const std::optional<tools::LoudnessFigures>& f,
                       double tools::LoudnessFigures::*field, const char* unit) {
    // A measurement marked too short loses only its integrated loudness; its true peak is still
    // shown if finite.
    if (!f || !std::isfinite((*f).*field) ||
        (f->tooShort && field == &tools::LoudnessFigures::integratedLufs))
        return "<td class=\"number\" data-sort=\"\">n/a</td>";
    char text[FIGURE_TEXT_MAX], key[FIGURE_TEXT_MAX];
    std::snprintf(text, sizeof text, "%.1f %s", (*f).*field, unit);
    // The key is finer than the text, so figures that look alike still sort: -14.04 and -13.96
    // both show as -14.0 but get the keys -14.040 and -13.960.
    std::snprintf(key, sizeof key, "%.3f", (*f).*field);
    return std::string("<td class=\"number\" data-sort=\"") + key + "\">" + text + "</td>";
}

}  // namespace

std::string batchPage(const std::vector<BatchRow>& rows) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Vambrix reports</title>\n<style>\n";
    html += webFile("report/report.css");
    html += "</style>\n</head>\n<body>\n<header>\n<h1>Vambrix reports</h1>\n<p class=\"help\">" +
            std::to_string(rows.size()) + (rows.size() == 1 ? " file" : " files") +
            ". Click a column's heading to sort by it.</p>\n</header>\n<main>\n"
            "<table class=\"batch sortable\" id=\"batch\">\n<thead><tr>"
            "<th data-kind=\"text\">file</th><th data-kind=\"number\">input</th>"
            "<th data-kind=\"number\">output</th><th data-kind=\"number\">output true peak</th>"
            "<th data-kind=\"number\">warnings</th></tr></thead>\n<tbody>\n";
    for (const BatchRow& row : rows) {
        const std::string name = std::filesystem::path(row.input).filename().string();
        html += "<tr><td data-sort=\"" + htmlText(name) + "\">";
        // An empty link marks a failed file: its error is shown in place of the link, and the row
        // still gets its other cells.
        if (row.reportLink.empty())
            html += htmlText(name) + " <span class=\"failed\">failed: " + htmlText(row.error) +
                    "</span>";
        else
            html += "<a href=\"" + htmlText(row.reportLink) + "\">" + htmlText(name) + "</a>";
        html += "</td>";
        html += figureCell(row.in, &tools::LoudnessFigures::integratedLufs, "LUFS");
        html += figureCell(row.out, &tools::LoudnessFigures::integratedLufs, "LUFS");
        html += figureCell(row.out, &tools::LoudnessFigures::truePeakDbtp, "dBTP");
        // The sort key is the count alone, though the cell may also hold the list of warnings.
        html += "<td class=\"number\" data-sort=\"" + std::to_string(row.warnings.size()) + "\">" +
                std::to_string(row.warnings.size());
        if (!row.warnings.empty()) {
            html += "<ul class=\"warnings\">";
            for (const std::string& warning : row.warnings)
                html += "<li>" + htmlText(warning) + "</li>";
            html += "</ul>";
        }
        html += "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n</main>\n<script>\n";
    // Placed after the table because an inline script runs as soon as it is parsed, when the rows
    // must already exist.
    html += webFile("common/sortable_table.js");
    return html + "</script>\n</body>\n</html>\n";
}

}  // namespace vambrix::report
