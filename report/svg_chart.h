// A chart of series over time as inline SVG, drawn without script: the
// plot area is an inner <svg> whose user units are seconds across and the
// value (negated, so that up is higher) down, so that every point of a
// line is its time and its value as they are; the frame around it holds
// the axes' labels. A page's script may zoom the time axis by changing
// the inner viewBox alone.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vambrix::report {

struct ChartLine {
    std::string series;  // its name in the JSON, as data-series
    std::string label;   // in the legend
    const std::vector<float>* values;
    double stepSeconds;  // value i is drawn at (i + 1) * stepSeconds
};

// A level across the whole chart: a target, a ceiling.
struct ChartLevel {
    std::string kind;  // a CSS class: level-KIND
    std::string label;
    double value;
};

// A stretch of time marked in the chart, with what it stands for.
struct ChartMark {
    double start;
    double end;
    double amount;  // shown in its title and as data-amount
    std::string title;
};

struct Chart {
    std::string id;
    std::string title;
    std::string unit;  // of the values: LUFS, dBTP, dB
    double seconds;    // the time axis, from 0
    double low;        // the value axis; values beyond are drawn at its ends
    double high;
    std::vector<ChartLine> lines;
    std::vector<ChartLevel> levels;
    std::vector<ChartMark> marks;
    std::string markKind;   // a CSS class of the marks: mark-KIND
    std::string markLabel;  // in the legend, for the marks
};

// At most `buckets` runs of steps per line (decimate()).
std::string chartSvg(const Chart& chart, size_t buckets);

// Text for the page: <, >, & and quotes as entities.
std::string htmlText(const std::string& text);

// Seconds as m:ss or h:mm:ss.
std::string clockText(double seconds);

}  // namespace vambrix::report
