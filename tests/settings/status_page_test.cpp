// The status page: its exact bytes, and the AGC figure and the dash bars for
// the values the engine can hold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "settings/status_page.h"
#include "tests/support/temp_folder.h"

namespace vambrix {
namespace {

// What the engine shows with the given AGC gain and band gains.
EngineView viewOf(double agcGain, const double (&compressorGain)[5]) {
    // The empty braces zero the members that get no value below, so the page never depends on
    // leftover memory.
    EngineView view{};
    view.agcGain = agcGain;
    for (int b = 0; b < 5; ++b) view.compressorGain[b] = compressorGain[b];
    return view;
}

// Compared byte for byte, the second closing head tag included. The page reloads itself after one
// second under its own file name.
constexpr const char* HEAD =
    "<html><head><META HTTP-EQUIV=\"Refresh\" CONTENT=\"1;URL=Vambrix.html\"></head></head><body>\n";

TEST(StatusPage, TheExampleOfTheDocumentationByteForByte) {
    testing::TempFolder folder;
    const std::string path = folder.file("Vambrix.html");
    // An AGC gain of 2.0 is 6.02 dB and prints as 6.0. Bars drop the fraction instead of rounding:
    // 0.5 is 6.02 dB of reduction and gives 6 dashes, 0.2 is 13.98 dB and gives 13, and 0.9 is
    // 0.92 dB and gives none.
    writeStatusPage(viewOf(2.0, {0.5, 1.0, 0.2, 0.9, 0.9}), path.c_str());
    EXPECT_EQ(testing::readTextFile(path),
              std::string(HEAD) +
                  "AGC: 6.0 dB<br>\n"
                  "Comp 1: ------<br>\n"
                  "Comp 2: <br>\n"
                  "Comp 3: -------------<br>\n"
                  "Comp 4: <br>\n"
                  "Comp 5: <br>\n"
                  "</body></html>\n");
}

TEST(StatusPage, AtLoadShowsNoGainAndNoReduction) {
    testing::TempFolder folder;
    const std::string path = folder.file("Vambrix.html");
    // Nothing is processed before the page is written, so the figures are those of a newly built
    // state: a gain of 1 in the AGC and in each band.
    auto state = std::make_unique<EngineState>();
    writeStatusPage(engineView(*state), path.c_str());
    EXPECT_EQ(testing::readTextFile(path),
              std::string(HEAD) +
                  "AGC: 0.0 dB<br>\nComp 1: <br>\nComp 2: <br>\nComp 3: <br>\nComp 4: <br>\n"
                  "Comp 5: <br>\n</body></html>\n");
}

TEST(StatusPage, IsRewrittenWholeEveryTime) {
    testing::TempFolder folder;
    const std::string path = folder.file("Vambrix.html");
    // Much longer than the page, so a writer that did not shorten the file would leave some of
    // these characters at its end.
    testing::writeTextFile(path, std::string(5000, '#'));
    auto state = std::make_unique<EngineState>();
    writeStatusPage(engineView(*state), path.c_str());
    const auto page = testing::readTextFile(path);
    // Has to stop the test when there is no text, since the next line dereferences the optional.
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->find('#'), std::string::npos);
}

TEST(StatusPage, APageThatCannotBeOpenedIsSkipped) {
    testing::TempFolder folder;
    // The folder "missing" is never created, so the page cannot be opened there.
    const std::string path = folder.file("missing/Vambrix.html");
    auto state = std::make_unique<EngineState>();
    writeStatusPage(engineView(*state), path.c_str());
    EXPECT_FALSE(testing::fileExists(path));
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline removes the newline and yields no extra empty line after the last one, so the page
    // splits into exactly eight entries.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

struct PageCase {
    double agcGain;
    const char* agcText;
    double compGain;  // the gain of every band
    size_t dashes;
};

void PrintTo(const PageCase& c, std::ostream* os) {
    *os << "AGC gain " << c.agcGain << " -> \"" << c.agcText << "\", band gains " << c.compGain
        << " -> " << c.dashes << " dashes";
}

class StatusPageValues : public ::testing::TestWithParam<PageCase> {};

TEST_P(StatusPageValues, ShowTheGainInDecibelsAndOneDashPerWholeDecibelOfReduction) {
    const PageCase c = GetParam();
    const std::vector<std::string> page = lines(
        statusPageText(viewOf(c.agcGain, {c.compGain, c.compGain, c.compGain, c.compGain, c.compGain})));
    // Stops the test here on a wrong count, because the checks below index up to page[7].
    ASSERT_EQ(page.size(), 8u) << "always the same eight lines";
    // The newline is put back because HEAD ends with one and the split removed it.
    EXPECT_EQ(page[0] + "\n", HEAD);
    EXPECT_EQ(page[1], std::string("AGC: ") + c.agcText + " dB<br>");
    for (int b = 0; b < 5; ++b) {
        // Bands count from 0 but are shown from 1, and they follow the head and AGC lines: band 0
        // is "Comp 1" at index 2.
        EXPECT_EQ(page[static_cast<size_t>(b) + 2],
                  "Comp " + std::to_string(b + 1) + ": " + std::string(c.dashes, '-') + "<br>");
    }
    EXPECT_EQ(page[7], "</body></html>");
}

// A gain of 0.999 is about -0.009 dB, hence "-0.0". A band gain of 0, NaN, infinity, a negative
// number or anything above 1 draws no dashes, while 1e-300 is a finite reduction of 6000 dB and
// gets its full bar.
INSTANTIATE_TEST_SUITE_P(
    Values, StatusPageValues,
    ::testing::Values(PageCase{1.0, "0.0", 1.0, 0}, PageCase{10.0, "20.0", 0.5, 6},
                      PageCase{0.5, "-6.0", 0.25, 12}, PageCase{0.999, "-0.0", 0.999, 0},
                      PageCase{1.2, "1.6", 0.1, 20}, PageCase{1.0, "0.0", 0.0, 0},
                      PageCase{1.0, "0.0", NaN, 0}, PageCase{1.0, "0.0", INF, 0},
                      PageCase{1.0, "0.0", -0.5, 0}, PageCase{1.0, "0.0", 2.0, 0},
                      PageCase{1.0, "0.0", 1e-300, 6000}, PageCase{0.0, "-inf", 1.0, 0}));

}  // namespace
}  // namespace vambrix
