// The built DSP module with something other than a regular file at the path
// of its settings file or its status page: Init, the buffers through a
// refresh and Config neither wait on it nor read or write it. And a
// settings file far longer than a real one counts only at its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/hostile_places.h"
#include "tests/support/dsp_test_host.h"
#include "tests/winamp/test_signals.h"

namespace vambrix::testing {
namespace {

constexpr const char* NO_BANDS_SETTINGS =
    "OutSwitchB1 = 0\nOutSwitchB2 = 0\nOutSwitchB3 = 0\nOutSwitchB4 = 0\nOutSwitchB5 = 0\n";
constexpr int FRAMES = FRAMES_PER_REFRESH + 1000;

// Every call that refreshes: Init, the frame loop, Config.
std::vector<int16_t> initPlayAndConfig(const DspSession& dsp) {
    std::vector<int16_t> samples = loudStereoSignal(FRAMES);
    dsp.host.init();
    playInBuffers(dsp.host, samples);
    dsp.host.config();
    return samples;
}

bool isSilent(const std::vector<int16_t>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; });
}

std::string caseName(const ::testing::TestParamInfo<HostilePlaceCase>& info) {
    return info.param.name;
}

class DspSettingsFileAt : public ::testing::TestWithParam<HostilePlaceCase> {};

// Without a settings file to read, every band stays switched off.
TEST_P(DspSettingsFileAt, IsNeitherWaitedOnNorRead) {
    const DspSession dsp;
    const auto place = GetParam().make(dsp.home.settingsFile());
    if (!place) GTEST_SKIP() << "only root can make this here";
    std::vector<int16_t> played;
    {
        const Deadline deadline(std::string("a module whose settings file is ") + GetParam().name);
        played = initPlayAndConfig(dsp);
    }
    EXPECT_TRUE(isSilent(played));
    EXPECT_TRUE(place->untouched());
}

INSTANTIATE_TEST_SUITE_P(HostilePlaces, DspSettingsFileAt,
                         ::testing::ValuesIn(hostileSettingsPlaces()), caseName);

class DspStatusPageAt : public ::testing::TestWithParam<HostilePlaceCase> {};

TEST_P(DspStatusPageAt, IsNeitherWaitedOnNorWritten) {
    const DspSession dsp;
    dsp.home.writeSettings(LOUD_SETTINGS);
    const auto place = GetParam().make(dsp.home.statusPage());
    if (!place) GTEST_SKIP() << "only root can make this here";
    std::vector<int16_t> played;
    {
        const Deadline deadline(std::string("a module whose status page is ") + GetParam().name);
        played = initPlayAndConfig(dsp);
    }
    EXPECT_FALSE(isSilent(played)) << "the settings are still read";
    EXPECT_TRUE(place->untouched());
}

INSTANTIATE_TEST_SUITE_P(HostilePlaces, DspStatusPageAt,
                         ::testing::ValuesIn(hostilePagePlaces()), caseName);

class DspOversizedSettingsFile : public ::testing::TestWithParam<OversizedCase> {};

// The start switches the bands on; the end, past the part that is read,
// would switch them off again.
TEST_P(DspOversizedSettingsFile, CountsOnlyAtItsStart) {
    std::vector<int16_t> expected;
    {
        const DspSession plain;
        plain.home.writeSettings(LOUD_SETTINGS);
        expected = initPlayAndConfig(plain);
    }
    const DspSession dsp;
    writeOversizedSettings(dsp.home.settingsFile(), GetParam().bytes, LOUD_SETTINGS,
                           NO_BANDS_SETTINGS);
    std::vector<int16_t> played;
    {
        const Deadline deadline(std::string("a module with a settings file of ") + GetParam().name);
        played = initPlayAndConfig(dsp);
    }
    EXPECT_FALSE(isSilent(played));
    EXPECT_EQ(played, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DspOversizedSettingsFile, ::testing::ValuesIn(oversizedSettingsFiles()),
    [](const ::testing::TestParamInfo<OversizedCase>& named) { return named.param.name; });

// On Windows the file is read as text, which ends at a Ctrl-Z; elsewhere
// a Ctrl-Z is one more character of a token.
TEST(DspSettingsText, ACtrlZEndsTheFileOnWindowsOnly) {
    const DspSession dsp;
    dsp.home.writeSettings(std::string(LOUD_SETTINGS) + "\x1a\n" + NO_BANDS_SETTINGS);
    const bool silent = isSilent(initPlayAndConfig(dsp));
#if defined(_WIN32)
    EXPECT_FALSE(silent);
#else
    EXPECT_TRUE(silent);
#endif
}

// The page as the C library's text mode writes it on each system, and an
// older, longer page cut to the new one's length.
TEST(DspStatusPageText, EndsItsLinesAsTextModeWritesThem) {
#if defined(_WIN32)
    const std::string eol = "\r\n";
#else
    const std::string eol = "\n";
#endif
    const DspSession dsp;
    std::ofstream(dsp.home.statusPage(), std::ios::binary) << std::string(5000, '#');
    dsp.host.init();
    std::string expected = "<html><head><META HTTP-EQUIV=\"Refresh\" CONTENT=\"1;URL=Vambrix.html\">"
                           "</head></head><body>" + eol + "AGC: 0.0 dB<br>" + eol;
    for (int band = 1; band <= 5; ++band) {
        expected += "Comp " + std::to_string(band) + ": <br>" + eol;
    }
    expected += "</body></html>" + eol;
    EXPECT_EQ(fileBytes(dsp.home.statusPage()), expected);
}

}  // namespace
}  // namespace vambrix::testing
