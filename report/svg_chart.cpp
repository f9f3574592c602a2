/*
 * Builds one HTML figure as a string: a caption, an outer SVG with grid lines and tick labels, an
 * inner SVG with the data, and a legend. Two coordinate systems meet here. The tick helpers
 * convert to frame units through plotX and plotY, while marks, levels and lines are written in
 * seconds and negated values and placed by the inner viewBox. Both rest on the same seconds, low
 * and high, so a change to one mapping must be made in the other or the curves leave their grid.
 */
#include "report/svg_chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "report/decimation.h"

namespace vambrix::report {
namespace {

// The frame in its own units; the page scales it to its width.
constexpr double FRAME_WIDTH = 960.0;
constexpr double FRAME_HEIGHT = 240.0;
constexpr double PLOT_LEFT = 56.0;
constexpr double PLOT_RIGHT = 26.0;  // half of the widest time label, h:mm:ss
constexpr double PLOT_TOP = 10.0;
constexpr double PLOT_BOTTOM = 26.0;
constexpr double PLOT_WIDTH = FRAME_WIDTH - PLOT_LEFT - PLOT_RIGHT;
constexpr double PLOT_HEIGHT = FRAME_HEIGHT - PLOT_TOP - PLOT_BOTTOM;
constexpr int TIME_TICKS = 8;
constexpr int VALUE_TICKS = 5;
constexpr size_t NUMBER_TEXT_MAX = 64;

// Any text made only of minus signs, zeros and points becomes a plain "0", so -0.04 at one decimal
// gives "0" and not "-0.0", while -0.5 stays as it is.
std::string number(double value, int decimals) {
    char text[NUMBER_TEXT_MAX];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // No "-0" from a value just under zero.
    if (std::string_view(text).find_first_not_of("-0.") == std::string_view::npos) return "0";
    return text;
}

// The step between time ticks that gives at most about TIME_TICKS of them.
double timeTickStep(double seconds) {
    // Ascending order matters, since the first step that fits wins: for 95 seconds, 10 would give
    // 9.5 intervals, so 15 is taken with 6.3.
    static constexpr std::array<double, 19> STEPS = {
        0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600};
    for (double step : STEPS)
        if (seconds / step <= TIME_TICKS) return step;
    return STEPS.back();
}

double valueTickStep(double span) {
    // Also ascending: a span of 30 gives 6 intervals at 5, which is over the limit, and 3 at 10,
    // so 10 is taken.
    static constexpr std::array<double, 7> STEPS = {0.5, 1, 2, 5, 10, 20, 50};
    for (double step : STEPS)
        if (span / step <= VALUE_TICKS) return step;
    return STEPS.back();
}

double plotX(double t, double seconds) {
    return PLOT_LEFT + PLOT_WIDTH * t / seconds;
}

// The value axis is turned over, as SVG counts y downwards: high lands at PLOT_TOP (10) and low at
// the bottom edge of the plot (214).
double plotY(double v, double low, double high) {
    return PLOT_TOP + PLOT_HEIGHT * (high - v) / (high - low);
}

std::string timeTicks(double seconds) {
    std::string svg = "<g class=\"x-ticks\">";
    const double step = timeTickStep(seconds);
    // Multiplying by the index keeps rounding errors from adding up, and the small tolerance keeps
    // a tick that falls right at the end.
    for (int i = 0; i * step <= seconds + 1e-9; ++i) {
        const double t = i * step, x = plotX(t, seconds);
        svg += "<line x1=\"" + number(x, 1) + "\" x2=\"" + number(x, 1) + "\" y1=\"" +
               number(PLOT_TOP, 1) + "\" y2=\"" + number(PLOT_TOP + PLOT_HEIGHT, 1) + "\"/>";
        svg += "<text x=\"" + number(x, 1) + "\" y=\"" + number(FRAME_HEIGHT - 8, 1) + "\">" +
               clockText(t) + "</text>";
    }
    return svg + "</g>";
}

std::string valueTicks(double low, double high) {
    std::string svg = "<g class=\"y-ticks\">";
    const double step = valueTickStep(high - low);
    // Starts at the first multiple of the step inside the range: with low -23 and step 10,
    // ceil(-2.3) is -2, so the first tick is -20.
    for (double v = std::ceil(low / step) * step; v <= high + 1e-9; v += step) {
        const double y = plotY(v, low, high);
        svg += "<line x1=\"" + number(PLOT_LEFT, 1) + "\" x2=\"" +
               number(PLOT_LEFT + PLOT_WIDTH, 1) + "\" y1=\"" + number(y, 1) + "\" y2=\"" +
               number(y, 1) + "\"/>";
        svg += "<text x=\"" + number(PLOT_LEFT - 6, 1) + "\" y=\"" + number(y + 4, 1) + "\">" +
               number(v, step < 1 ? 1 : 0) + "</text>";
    }
    return svg + "</g>";
}

// Values are clamped before decimation, so the runs are picked from what will be drawn. NaN is
// passed on as it is, leaving its treatment to decimate().
std::string linePoints(const ChartLine& line, double low, double high, size_t buckets) {
    std::vector<float> clamped(line.values->size());
    for (size_t i = 0; i < clamped.size(); ++i) {
        const float v = (*line.values)[i];
        clamped[i] =
            std::isnan(v) ? v : std::clamp(v, static_cast<float>(low), static_cast<float>(high));
    }
    std::string points;
    points.reserve(clamped.size() * 16);
    for (const SeriesPoint& p : decimate(clamped, buckets)) {
        if (!points.empty()) points += ' ';
        // The point's index counts from 0, but a value is drawn at the end of its step: with steps
        // of 0.1 s, index 0 lies at 0.100.
        points += number(static_cast<double>(p.index + 1) * line.stepSeconds, 3);
        points += ',';
        points += number(-static_cast<double>(p.value), 2);
    }
    return points;
}

}  // namespace

// Escapes both kinds of quotes, so the result fits attribute values as well as element text. Apply
// it once only, as text already escaped would have its ampersands escaped again.
std::string htmlText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string clockText(double seconds) {
    // The nudge lets a time a hair under a whole second, such as 2.9999999, count as that second
    // and print as 0:03.
    const auto whole = static_cast<long>(std::floor(seconds + 1e-6));
    // Tenths appear only below one minute, where the short tick steps need them: 2.5 gives 0:02.5,
    // and 3725 gives 1:02:05.
    const double tenths = seconds - static_cast<double>(whole);
    char text[NUMBER_TEXT_MAX];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else if (tenths > 0.05 && whole < 60)
        std::snprintf(text, sizeof text, "%ld:%04.1f", whole / 60, seconds);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string chartSvg(const Chart& chart, size_t buckets) {
    // Keeps the time axis from having no width, since plotX divides by it.
    const double seconds = std::max(chart.seconds, 0.1);
    const double low = chart.low, high = chart.high;
    std::string svg = "<figure class=\"chart\" id=\"" + htmlText(chart.id) + "\">\n";
    svg += "<figcaption>" + htmlText(chart.title) + " <span class=\"unit\">(" +
           htmlText(chart.unit) + ")</span></figcaption>\n";
    svg += "<svg class=\"frame\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
           number(FRAME_WIDTH, 0) + " " + number(FRAME_HEIGHT, 0) +
           "\" role=\"img\" aria-label=\"" + htmlText(chart.title) + "\">\n";
    svg += valueTicks(low, high) + "\n" + timeTicks(seconds) + "\n";
    // The viewBox starts at -high and is high - low tall, so with a range of -60 to 0 a value of
    // -23 is drawn at y 23. Without preserveAspectRatio "none", seconds and values would be held
    // to one common scale. The data attributes repeat the ranges for a script.
    svg += "<svg class=\"plot\" x=\"" + number(PLOT_LEFT, 1) + "\" y=\"" + number(PLOT_TOP, 1) +
           "\" width=\"" + number(PLOT_WIDTH, 1) + "\" height=\"" + number(PLOT_HEIGHT, 1) +
           "\" viewBox=\"0 " + number(-high, 3) + " " + number(seconds, 3) + " " +
           number(high - low, 3) + "\" preserveAspectRatio=\"none\" data-seconds=\"" +
           number(seconds, 3) + "\" data-low=\"" + number(low, 3) + "\" data-high=\"" +
           number(high, 3) + "\">\n";
    // SVG paints in document order, so marks lie under levels and levels under the curves. A mark
    // that ends before it starts gets width 0, as a negative width is invalid.
    for (const ChartMark& mark : chart.marks)
        svg += "<rect class=\"mark mark-" + htmlText(chart.markKind) + "\" x=\"" +
               number(mark.start, 3) + "\" y=\"" + number(-high, 3) + "\" width=\"" +
               number(std::max(mark.end - mark.start, 0.0), 3) + "\" height=\"" +
               number(high - low, 3) + "\" data-start=\"" + number(mark.start, 3) +
               "\" data-end=\"" + number(mark.end, 3) + "\" data-amount=\"" +
               number(mark.amount, 2) + "\"><title>" + htmlText(mark.title) + "</title></rect>\n";
    for (const ChartLevel& level : chart.levels)
        svg += "<line class=\"level level-" + htmlText(level.kind) + "\" x1=\"0\" x2=\"" +
               number(seconds, 3) + "\" y1=\"" + number(-level.value, 2) + "\" y2=\"" +
               number(-level.value, 2) + "\" data-value=\"" + number(level.value, 2) +
               "\"><title>" + htmlText(level.label) + "</title></line>\n";
    // The index in the class ties each curve to its legend swatch below, so both loops must run
    // over the lines in the same order.
    for (size_t i = 0; i < chart.lines.size(); ++i) {
        const ChartLine& line = chart.lines[i];
        svg += "<polyline class=\"line line-" + std::to_string(i) + "\" data-series=\"" +
               htmlText(line.series) + "\" data-step=\"" + number(line.stepSeconds, 6) +
               "\" points=\"" + linePoints(line, low, high, buckets) + "\"/>\n";
    }
    svg += "</svg>\n</svg>\n<ul class=\"legend\">";
    for (size_t i = 0; i < chart.lines.size(); ++i)
        svg += "<li><span class=\"swatch line-" + std::to_string(i) + "\"></span>" +
               htmlText(chart.lines[i].label) + "</li>";
    for (const ChartLevel& level : chart.levels)
        svg += "<li><span class=\"swatch level-" + htmlText(level.kind) + "\"></span>" +
               htmlText(level.label) + "</li>";
    if (!chart.marks.empty())
        svg += "<li><span class=\"swatch mark mark-" + htmlText(chart.markKind) + "\"></span>" +
               htmlText(chart.markLabel) + "</li>";
    return svg + "</ul>\n</figure>\n";
}

}  // namespace vambrix::report
