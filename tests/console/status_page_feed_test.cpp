// The plug-ins' console reads their status page back: what the engine's
// own page writer puts there, it reads, and anything else is no page.
#include <gtest/gtest.h>

#include <cmath>

#include "console/status_page_feed.h"
#include "engine/engine.h"
#include "settings/status_page.h"

namespace vambrix::console {
namespace {

TEST(StatusPage, ReadsBackTheGainsThePageWriterWrote) {
    struct Case {
        double agcDb;
        double reductionDb[BANDS];
        int dashes[BANDS];
    };
    const Case cases[] = {
        {-3.25, {0.0, 0.4, 1.5, 9.99, 24.5}, {0, 0, 1, 9, 24}},
        {12.0, {-2.0, 3.1, 0.0, 0.0, 60.2}, {0, 3, 0, 0, 60}},  // a gain above 1 shows no dash
        {0.0, {0.0, 0.0, 0.0, 0.0, 0.0}, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EngineView view{};
        view.agcGain = std::pow(10.0, c.agcDb / 20.0);
        for (int b = 0; b < BANDS; ++b) view.compressorGain[b] = std::pow(10.0, -c.reductionDb[b] / 20.0);
        const std::string page = statusPageText(view);
        const std::optional<StatusReading> reading = parseStatusPage(page);
        ASSERT_TRUE(reading) << page;
        EXPECT_NEAR(reading->agcDb, c.agcDb, 0.05 + 1e-9) << page;
        for (int b = 0; b < BANDS; ++b) EXPECT_EQ(reading->bandReductionDb[b], c.dashes[b]) << page;
    }
}

TEST(StatusPage, WhatIsNoStatusPageReadsAsNone) {
    for (const char* text : {"", "<html>hello</html>", "AGC: x dB<br>", "AGC: -1.0 dB<br>\nComp 1: --<br>\n"})
        EXPECT_FALSE(parseStatusPage(text)) << text;
}

}  // namespace
}  // namespace vambrix::console
