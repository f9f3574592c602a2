// The settings file and the status page when something other than a
// regular file stands at their paths: nothing is waited on, opened, read or
// written; and a settings file far too long is read only at its start.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "engine/engine_params.h"
#include "engine/engine_state.h"
#include "settings/regular_file.h"
#include "settings/settings_reader.h"
#include "settings/status_page.h"
#include "tests/support/hostile_places.h"
#include "tests/support/temp_folder.h"
#include "tests/settings/settings_text.h"

namespace vambrix {
namespace {

namespace fs = std::filesystem;
using testing::Deadline;
using testing::HostilePlaceCase;

// Puts obstacles, oversized files, links and an empty path before the settings reader and the
// status page writer, and judges them by what is left behind. The parameterised tests work in a
// temporary folder, make the call inside a Deadline scope and check the outcome once that scope
// has closed. Reader tests start from defaultEngineParams(), so a stray write shows up as a
// difference from the expected record. Expected levels are computed here as 10^(dB/20): 6 dB gives
// about 1.995.
double level(double db) { return std::pow(10.0, db / 20); }

// GoogleTest builds the test's name from this, so the names in a list must be unique and made of
// letters and digits.
std::string caseName(const ::testing::TestParamInfo<HostilePlaceCase>& info) {
    return info.param.name;
}

class SettingsFileAt : public ::testing::TestWithParam<HostilePlaceCase> {};

TEST_P(SettingsFileAt, IsNeitherOpenedNorRead) {
    // Declared before the place, so it is destroyed after it: whatever stands in the folder is
    // released first.
    const testing::TempFolder folder;
    const std::string path = folder.file("Vambrix.in");
    const auto place = GetParam().make(path);
    // A null place means this process could not create the obstacle; the case is then skipped, not
    // failed.
    if (!place) GTEST_SKIP() << "only root can make this here";

    EngineParams params = defaultEngineParams();
    {
        // The inner braces end the deadline right after the two calls, so the comparisons below do
        // not count against it.
        const Deadline deadline(std::string("reading a settings file that is ") + GetParam().name);
        EXPECT_FALSE(canReadRegularFile(path.c_str()));
        EXPECT_FALSE(readSettingsFile(params, path.c_str()));
    }
    testing::expectSameParams(params, defaultEngineParams());
    EXPECT_TRUE(place->untouched());
}

INSTANTIATE_TEST_SUITE_P(HostilePlaces, SettingsFileAt,
                         ::testing::ValuesIn(testing::hostileSettingsPlaces()), caseName);

class StatusPageAt : public ::testing::TestWithParam<HostilePlaceCase> {};

TEST_P(StatusPageAt, IsNeitherOpenedNorWritten) {
    const testing::TempFolder folder;
    const std::string path = folder.file("Vambrix.html");
    // Made before the page is written, so the writer finds the path already occupied.
    const auto place = GetParam().make(path);
    if (!place) GTEST_SKIP() << "only root can make this here";

    const auto state = std::make_unique<EngineState>();
    {
        const Deadline deadline(std::string("writing a status page that is ") + GetParam().name);
        writeStatusPage(engineView(*state), path.c_str());
    }
    // No result is taken from the writer; the place itself is the only evidence.
    EXPECT_TRUE(place->untouched());
}

INSTANTIATE_TEST_SUITE_P(HostilePlaces, StatusPageAt,
                         ::testing::ValuesIn(testing::hostilePagePlaces()), caseName);

class OversizedSettingsFile : public ::testing::TestWithParam<testing::OversizedCase> {};

TEST_P(OversizedSettingsFile, IsReadOnlyAtItsStart) {
    const testing::TempFolder folder;
    const std::string path = folder.file("Vambrix.in");
    // Only the first of these two settings may reach the parameters; stereo_b2 has to keep its
    // default.
    testing::writeOversizedSettings(path, GetParam().bytes, "FinalGain = 6\n", "\nstereo_b2 = 3\n");
    EngineParams params = defaultEngineParams();
    {
        const Deadline deadline(std::string("reading a settings file of ") + GetParam().name);
        // Stopping at the bound counts as a successful read, not as a failure.
        EXPECT_TRUE(readSettingsFile(params, path.c_str()));
    }
    EngineParams expected = defaultEngineParams();
    expected.FinalGain = level(6);
    testing::expectSameParams(params, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, OversizedSettingsFile, ::testing::ValuesIn(testing::oversizedSettingsFiles()),
    [](const ::testing::TestParamInfo<testing::OversizedCase>& named) { return named.param.name; });

// The read stops after the bound as if the file ended there.
TEST(SettingsFileBound, ATokenCutByTheBoundEndsThere) {
    const std::string setting = "b2_threshold = -12";
    // The setting has 18 characters and starts 17 before the bound, so "b2_threshold = -1" is
    // inside and the value becomes -1 instead of -12.
    std::string text(testing::SETTINGS_READ_BOUND - setting.size() + 1, ' ');
    text += setting;  // all but the final 2 fall inside the bound
    // Lies wholly past the bound; a reader that went on would set stereo_b3 to 2 and fail the
    // comparison.
    text += " stereo_b3 = 2";
    const EngineParams params = testing::paramsFromSettingsText(text);
    EngineParams expected = defaultEngineParams();
    expected.b2_threshold = level(-1);
    testing::expectSameParams(params, expected);
}

TEST(SettingsFileBound, AKeyCutByTheBoundIsNoKey) {
    // Leaves room for five characters, so the reader sees "Final", which matches no key.
    std::string text(testing::SETTINGS_READ_BOUND - 5, ' ');
    text += "FinalGain = 6";
    testing::expectSameParams(testing::paramsFromSettingsText(text), defaultEngineParams());
}

TEST(SettingsFileRead, ALinkToARegularFileIsFollowed) {
    const testing::TempFolder folder;
    testing::writeTextFile(folder.file("preset.in"), "FinalGain = 6");
    fs::create_symlink(folder.file("preset.in"), folder.file("Vambrix.in"));
    EngineParams params = defaultEngineParams();
    EXPECT_TRUE(readSettingsFile(params, folder.file("Vambrix.in").c_str()));
    // An exact comparison: level() has to produce the same bits as the reader's own conversion.
    EXPECT_EQ(params.FinalGain, level(6));
}

TEST(SettingsFileRead, AnEmptyPathNamesNoFile) {
    EngineParams params = defaultEngineParams();
    EXPECT_FALSE(readSettingsFile(params, ""));
    testing::expectSameParams(params, defaultEngineParams());
}

// The user's own link to the user's own file, for example into a folder a
// web server shows: written through, the file cut to the page's length.
TEST(StatusPageLink, OfTheUserToTheUsersOwnFileIsWrittenThrough) {
    const testing::TempFolder folder;
    const std::string target = folder.file("shown.html");
    const std::string link = folder.file("Vambrix.html");
    // Longer than the page, so any old bytes left after it would make the comparison below fail.
    testing::writeTextFile(target, std::string(5000, '#'));
    fs::create_symlink(target, link);
    const auto state = std::make_unique<EngineState>();
    writeStatusPage(engineView(*state), link.c_str());
    // Fails if the writer puts a new file in the link's place instead of writing to its target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testing::fileBytes(target), statusPageText(engineView(*state)));
}

TEST(StatusPageWrite, AnEmptyPathNamesNoPage) { EXPECT_FALSE(rewriteRegularFile("", "x", 1)); }

}  // namespace
}  // namespace vambrix
