#include "settings/status_page.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "settings/number_text.h"
#include "settings/regular_file.h"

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
    const double reduction = reductionDecibels(gain);
    if (!std::isfinite(reduction) || reduction <= 0) return 0;
    if (reduction > MAX_DASHES) return static_cast<int>(MAX_DASHES);
    return static_cast<int>(reduction);
}

// The page as its file holds it, built whole in one buffer so that it is
// written with one write. On Windows every line ends in a carriage return
// and a line feed, as the C library's text mode writes a newline there.
class PageBytes {
public:
    void put(const char* text, size_t n) {
        for (const char* c = text; c != text + n; ++c) {
#if defined(_WIN32)
            if (*c == '\n') bytes_[size_++] = '\r';
#endif
            bytes_[size_++] = *c;
        }
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void putDashes(int n) {
        std::memset(bytes_ + size_, '-', static_cast<size_t>(n));
        size_ += static_cast<size_t>(n);
    }

    const char* data() const { return bytes_; }
    size_t size() const { return size_; }

private:
    // The head, labels, line ends and tail take 181 bytes, and 8 carriage
    // returns on Windows.
    static constexpr size_t FIXED_TEXT_MAX = 200;
    static constexpr size_t LONGEST =
        FIXED_TEXT_MAX + ONE_DECIMAL_TEXT_MAX + 5 * static_cast<size_t>(MAX_DASHES);
    char bytes_[LONGEST];
    size_t size_ = 0;
};

void buildPage(const EngineView& view, PageBytes& page) {
    page.put(PAGE_HEAD);
    char number[ONE_DECIMAL_TEXT_MAX];
    const size_t length = formatOneDecimal(decibelsFromGain(view.agcGain), number);
    page.put("AGC: ");
    page.put(number, length);
    page.put(" dB");
    page.put(LINE_END);
    for (int band = 0; band < 5; ++band) {
        page.put(BAND_LABELS[band]);
        page.putDashes(dashCount(view.compressorGain[band]));
        page.put(LINE_END);
    }
    page.put(PAGE_TAIL);
}

}  // namespace

std::string statusPageText(const EngineView& view) {
    const auto page = std::make_unique<PageBytes>();
    buildPage(view, *page);
    return std::string(page->data(), page->size());
}

void writeStatusPage(const EngineView& view, const char* path) {
    PageBytes page;
    buildPage(view, page);
    rewriteRegularFile(path, page.data(), page.size());
}

}  // namespace vambrix
