#include "settings/status_page.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "settings/number_text.h"

namespace vambrix {
namespace {

constexpr const char* PAGE_HEAD =
    "<html><head><META HTTP-EQUIV=\"Refresh\" CONTENT=\"1;URL=Vambrix.html\">"
    "</head></head><body>\n";
constexpr const char* PAGE_TAIL = "</body></html>\n";
constexpr const char* BAND_LABELS[5] = {"Comp 1: ", "Comp 2: ", "Comp 3: ", "Comp 4: ",
                                        "Comp 5: "};
constexpr const char* LINE_END = "<br>\n";
// No positive double reduces by more than this (the smallest is -6464 dB).
constexpr double MAX_DASHES = 10000;

// Whole decibels of gain reduction, truncated toward zero; a reduction that
// is not a finite number, or none, shows no dash.
int dashCount(double gain) {
    const double reduction = -20 * std::log10(gain);
    if (!std::isfinite(reduction) || reduction <= 0) return 0;
    if (reduction > MAX_DASHES) return static_cast<int>(MAX_DASHES);
    return static_cast<int>(reduction);
}

// Writes the page piece by piece into `put`, without building it in memory.
template <class Put>
void writePage(double agcGain, const double* compGain, Put&& put) {
    put(PAGE_HEAD, std::strlen(PAGE_HEAD));
    char number[ONE_DECIMAL_TEXT_MAX];
    const size_t length = formatOneDecimal(20 * std::log10(agcGain), number);
    put("AGC: ", 5);
    put(number, length);
    put(" dB", 3);
    put(LINE_END, std::strlen(LINE_END));
    for (int band = 0; band < 5; ++band) {
        put(BAND_LABELS[band], std::strlen(BAND_LABELS[band]));
        for (int n = dashCount(compGain[band]); n > 0; --n) put("-", 1);
        put(LINE_END, std::strlen(LINE_END));
    }
    put(PAGE_TAIL, std::strlen(PAGE_TAIL));
}

}  // namespace

std::string statusPageText(double agcGain, const double* compGain) {
    std::string page;
    writePage(agcGain, compGain, [&](const char* text, size_t n) { page.append(text, n); });
    return page;
}

void writeStatusPage(const EngineState& state, const char* path) {
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) return;
    writePage(state.signal.input.agcGain, state.signal.compressors.compGain,
              [&](const char* text, size_t n) { std::fwrite(text, 1, n, file); });
    std::fclose(file);
}

}  // namespace vambrix
