// The built plug-in with something other than a regular file at the path of
// its settings file or its status page: constructing the effect and playing
// through a refresh neither waits on it nor reads or writes it. And a
// settings file far longer than a real one counts only at its start.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/hostile_places.h"
#include "tests/vst/plugin_sandbox.h"
#include "tests/vst/reference_engine.h"

#if !defined(_WIN32)
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vambrix::testing {
namespace {

namespace fs = std::filesystem;
using testing::Deadline;
using testing::HostilePlaceCase;

constexpr const char* ALL_BANDS_SETTINGS =
    "OutSwitchB1 = 1\nOutSwitchB2 = 1\nOutSwitchB3 = 1\nOutSwitchB4 = 1\nOutSwitchB5 = 1\n"
    "b2_threshold = -20\nFinalGain = 6\n";
constexpr const char* NO_BANDS_SETTINGS =
    "OutSwitchB1 = 0\nOutSwitchB2 = 0\nOutSwitchB3 = 0\nOutSwitchB4 = 0\nOutSwitchB5 = 0\n";
// Past the first periodic refresh, in the small blocks of a host that runs
// with little latency.
constexpr int32_t FRAMES = 44100 + 2 + 1000;
constexpr int32_t BLOCK_FRAMES = 64;

// Constructs an effect and plays the test signal through it in small blocks.
StereoBlock constructAndPlay(PluginSandbox& sandbox) {
    auto effect = sandbox.library().instantiate();
    if (!effect) throw std::runtime_error("the plug-in refused to load");
    const StereoBlock input = programSignal(FRAMES, 5);
    StereoBlock played = filledBlock(FRAMES, 0.0f);
    for (int32_t start = 0; start < FRAMES; start += BLOCK_FRAMES) {
        const int32_t frames = std::min(BLOCK_FRAMES, FRAMES - start);
        float* inputs[] = {const_cast<float*>(&input.left[start]),
                           const_cast<float*>(&input.right[start])};
        float* outputs[] = {&played.left[start], &played.right[start]};
        effect->record().processReplacing(&effect->record(), inputs, outputs, frames);
    }
    return played;
}

bool isSilent(const StereoBlock& block) {
    for (std::size_t i = 0; i < block.left.size(); ++i) {
        if (block.left[i] != 0.0f || block.right[i] != 0.0f) return false;
    }
    return true;
}

bool sameSamples(const StereoBlock& a, const StereoBlock& b) {
    return a.left.size() == b.left.size() &&
           std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(float)) == 0 &&
           std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float)) == 0;
}

std::string caseName(const ::testing::TestParamInfo<HostilePlaceCase>& info) {
    return info.param.name;
}

class VstSettingsFileAt : public ::testing::TestWithParam<HostilePlaceCase> {};

// Without a settings file to read, every band stays switched off.
TEST_P(VstSettingsFileAt, IsNeitherWaitedOnNorRead) {
    PluginSandbox sandbox;
    const auto place = GetParam().make(sandbox.settingsFile());
    if (!place) GTEST_SKIP() << "only root can make this here";
    StereoBlock played;
    {
        const Deadline deadline(std::string("a plug-in whose settings file is ") + GetParam().name);
        played = constructAndPlay(sandbox);
    }
    EXPECT_TRUE(isSilent(played));
    EXPECT_TRUE(place->untouched());
}

INSTANTIATE_TEST_SUITE_P(HostilePlaces, VstSettingsFileAt,
                         ::testing::ValuesIn(testing::hostileSettingsPlaces()), caseName);

class VstStatusPageAt : public ::testing::TestWithParam<HostilePlaceCase> {};

TEST_P(VstStatusPageAt, IsNeitherWaitedOnNorWritten) {
    PluginSandbox sandbox;
    sandbox.writeSettings(ALL_BANDS_SETTINGS);
    const auto place = GetParam().make(sandbox.statusPage());
    if (!place) GTEST_SKIP() << "only root can make this here";
    StereoBlock played;
    {
        const Deadline deadline(std::string("a plug-in whose status page is ") + GetParam().name);
        played = constructAndPlay(sandbox);
    }
    EXPECT_FALSE(isSilent(played)) << "the settings are still read";
    EXPECT_TRUE(place->untouched());
}

INSTANTIATE_TEST_SUITE_P(HostilePlaces, VstStatusPageAt,
                         ::testing::ValuesIn(testing::hostilePagePlaces()), caseName);

class VstOversizedSettingsFile : public ::testing::TestWithParam<testing::OversizedCase> {};

// The start switches the bands on; the end, past the part that is read,
// would switch them off again.
TEST_P(VstOversizedSettingsFile, CountsOnlyAtItsStart) {
    StereoBlock expected;
    {
        PluginSandbox plain;
        plain.writeSettings(ALL_BANDS_SETTINGS);
        expected = constructAndPlay(plain);
    }
    PluginSandbox sandbox;
    testing::writeOversizedSettings(sandbox.settingsFile(), GetParam().bytes, ALL_BANDS_SETTINGS,
                                 NO_BANDS_SETTINGS);
    StereoBlock played;
    {
        const Deadline deadline(std::string("a plug-in with a settings file of ") +
                                GetParam().name);
        played = constructAndPlay(sandbox);
    }
    EXPECT_FALSE(isSilent(played));
    EXPECT_TRUE(sameSamples(played, expected));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, VstOversizedSettingsFile, ::testing::ValuesIn(testing::oversizedSettingsFiles()),
    [](const ::testing::TestParamInfo<testing::OversizedCase>& named) { return named.param.name; });

#if !defined(_WIN32)
// A user without a home folder: no HOME and no entry in the password
// database. The plug-in then has no settings file and no status page, and
// looks for neither in the folder the host runs in. Run in a child process
// that drops to such a user.
TEST(VstWithoutAHome, ReadsAndWritesNoFileInTheWorkingFolder) {
    constexpr uid_t HOMELESS = 54321;
    constexpr int CANNOT_BECOME_HOMELESS = 77;
    if (!testing::canChangeOwners()) GTEST_SKIP() << "only root can become another user";
    if (getpwuid(HOMELESS) != nullptr) GTEST_SKIP() << "user " << HOMELESS << " exists here";

    const TempFolder homeless("vambrix-homeless-");
    const fs::path folder = homeless.path();
    fs::permissions(folder, fs::perms::all);
    std::ofstream(folder / "Vambrix.in") << ALL_BANDS_SETTINGS;
    const fs::path plugin = folder / "Vambrix.so";
    fs::copy_file(builtPluginPath(), plugin);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);  // ends the child should anything block
        if (chdir(folder.c_str()) != 0 || unsetenv("HOME") != 0 || setgid(HOMELESS) != 0 ||
            setuid(HOMELESS) != 0) {
            _exit(CANNOT_BECOME_HOMELESS);
        }
        PluginLibrary library(plugin.string());
        auto effect = library.loaded() ? library.instantiate() : nullptr;
        if (!effect) _exit(3);
        const StereoBlock input = programSignal(FRAMES, 6);
        StereoBlock played = filledBlock(FRAMES, 0.5f);
        effect->processReplacing(input.left, input.right, played.left, played.right);
        _exit(isSilent(played) ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == CANNOT_BECOME_HOMELESS) {
        GTEST_SKIP() << "this system does not let root become another user";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "child ended with status " << status << " (4: it read the settings file)";
    EXPECT_FALSE(fs::exists(folder / "Vambrix.html"));
}
#endif

}  // namespace
}  // namespace vambrix::testing
