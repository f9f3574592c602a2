// The LV2 plug-in loaded by the tests' own host: knobs move the engine as
// the VST's knobs do, a fresh instance follows the settings file, each
// instance has an engine of its own, the oldest writes the status page,
// the meters, the built-in default preset an instance starts on without a
// usable settings file, and the library file itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "engine/engine.h"
#include "lv2/knob_ports.h"
#include "tests/support/library_file.h"
#include "tests/lv2/lv2_test_host.h"
#include "tests/vst/plugin_sandbox.h"
#include "tests/vst/reference_engine.h"
#include "tests/support/sanitizer_build.h"

namespace vambrix::lv2::test {
namespace {

using vambrix::testing::StereoBlock;

constexpr uint32_t BLOCK = 512;
// Long enough for several settings refreshes (about one a second).
constexpr int32_t RUN_FRAMES = 3 * 44100;
// Only the output switches: the knobs then keep what they set.
constexpr const char* SWITCHES_ONLY =
    "OutSwitchB1 = 1\nOutSwitchB2 = 1\nOutSwitchB3 = 1\nOutSwitchB4 = 1\nOutSwitchB5 = 1\n";

uint32_t knobPort(int32_t knob) { return PORT_FIRST_KNOB + static_cast<uint32_t>(knob); }

// Calls step(first, frames) for each block of `total` frames.
template <class Step>
void inBlocks(int32_t total, Step&& step) {
    for (int32_t first = 0; first < total; first += static_cast<int32_t>(BLOCK))
        step(first, std::min(BLOCK, static_cast<uint32_t>(total - first)));
}

StereoBlock runLv2(Lv2Instance& instance, const StereoBlock& in, int32_t frames) {
    StereoBlock out = vambrix::testing::filledBlock(frames, 0.0f);
    inBlocks(frames, [&](int32_t first, uint32_t n) {
        instance.run(&in.left[first], &in.right[first], &out.left[first], &out.right[first], n);
    });
    return out;
}

// A knob the host moves to a port value after the first block; the VST
// gets the same move as a setParameter before its second block.
struct KnobMove {
    int32_t knob;
    float portValue;
};

StereoBlock runVst(const std::string& settings, const StereoBlock& in, const KnobMove* move) {
    vambrix::testing::PluginSandbox sandbox;
    sandbox.writeSettings(settings);
    auto effect = sandbox.library().instantiate();
    StereoBlock out = vambrix::testing::filledBlock(RUN_FRAMES, 0.0f);
    inBlocks(RUN_FRAMES, [&](int32_t first, uint32_t n) {
        if (move != nullptr && first == static_cast<int32_t>(BLOCK))
            effect->setParameter(move->knob, knobValueOfPort(move->knob, move->portValue));
        float* inputs[2] = {const_cast<float*>(&in.left[first]), const_cast<float*>(&in.right[first])};
        float* outputs[2] = {&out.left[first], &out.right[first]};
        effect->record().processReplacing(&effect->record(), inputs, outputs,
                                          static_cast<int32_t>(n));
    });
    return out;
}

void expectSameAudio(const StereoBlock& actual, const StereoBlock& expected) {
    ASSERT_EQ(actual.left.size(), expected.left.size());
    for (size_t i = 0; i < expected.left.size(); ++i) {
        ASSERT_EQ(actual.left[i], expected.left[i]) << "left, frame " << i;
        ASSERT_EQ(actual.right[i], expected.right[i]) << "right, frame " << i;
    }
}

TEST(Lv2Knobs, AKnobMovedAfterTheFirstBlockActsAsTheVstKnob) {
    const std::vector<KnobMove> moves = {
        {0, 0.5f},     // AGC release: off
        {1, 6.0f},     // drive, dB
        {2, 150.0f},   // slide B2, %
        {6, -25.0f},   // threshold 1, dB
        {12, 2.5f},    // release 1-3, s
        {17, -3.0f},   // limiter 3, dB
        {24, 4.0f},    // gain 5, dB
        {25, 12.0f},   // final gain, dB
        {26, 50.0f},   // pre-emphasis, us
        {27, 1.0f},    // 15 kHz low-pass on
        {28, 3.0f},    // output switch: band 3 alone
        {28, 6.0f},    // output switch: send
    };
    const StereoBlock in = testing::programSignal(RUN_FRAMES, 7);
    for (const KnobMove& move : moves) {
        SCOPED_TRACE("knob " + std::to_string(move.knob) + " to " + std::to_string(move.portValue));
        Lv2Library library;
        library.writeSettings(SWITCHES_ONLY);
        auto instance = library.instantiate();
        StereoBlock out = vambrix::testing::filledBlock(RUN_FRAMES, 0.0f);
        inBlocks(RUN_FRAMES, [&](int32_t first, uint32_t n) {
            if (first == static_cast<int32_t>(BLOCK)) instance->setControl(knobPort(move.knob), move.portValue);
            instance->run(&in.left[first], &in.right[first], &out.left[first], &out.right[first], n);
        });
        expectSameAudio(out, runVst(SWITCHES_ONLY, in, &move));
    }
}

TEST(Lv2Knobs, PortValuesSetBeforeTheFirstBlockAreTheStartingPosition) {
    const StereoBlock in = testing::programSignal(RUN_FRAMES, 8);
    Lv2Library library;
    library.writeSettings(SWITCHES_ONLY);
    auto instance = library.instantiate();
    instance->setControl(knobPort(25), 20.0f);  // final gain
    instance->setControl(knobPort(28), 1.0f);   // band 1 alone
    const StereoBlock out = runLv2(*instance, in, RUN_FRAMES);
    expectSameAudio(out, runVst(SWITCHES_ONLY, in, nullptr));
}

TEST(Lv2Knobs, PortValuesInTheirUnitsMapOntoTheVstRange) {
    struct Case {
        int32_t knob;
        float portValue;
        float knobValue;
    };
    const std::vector<Case> cases = {
        {0, 0.1f, 0.0f},   {0, 0.5f, 1.0f},    {1, 0.0f, 0.0f},     {1, 20.0f, 1.0f},
        {2, 100.0f, 0.5f}, {6, -5.0f, 0.0f},   {6, -18.0f, 0.52f},  {11, -50.0f, 1.0f},
        {12, 0.2f, 0.0f},  {14, 60.0f, 1.0f},  {15, -40.0f, 1.0f},  {20, 0.0f, 0.5f},
        {25, 20.0f, 1.0f}, {26, 50.0f, 0.5f},  {27, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(knobValueOfPort(c.knob, c.portValue), c.knobValue, 1e-6)
            << "knob " << c.knob << " at " << c.portValue;
    // Each switch position lands inside its span of knob values.
    const std::vector<std::string> shown = {"All", "B1", "B2", "B3", "B4", "B5", "Send"};
    for (int32_t position = 0; position < knobs::SWITCH_POSITIONS; ++position) {
        char text[16] = {};
        knobs::displayField(28, knobValueOfPort(28, static_cast<float>(position)), text);
        EXPECT_EQ(text, shown[static_cast<size_t>(position)]);
    }
}

// As many instances as a large session holds, one of them playing: each
// puts out what it would alone (one engine shared among them would give
// the music to all or none).
TEST(Lv2Instances, ManyInstancesNeverMixTheirAudio) {
    constexpr int INSTANCES = 64;
    constexpr size_t PLAYING = 17;
    constexpr int32_t FRAMES = 44100 + 11 * static_cast<int32_t>(BLOCK);  // past a refresh
    const StereoBlock music = vambrix::testing::programSignal(FRAMES, 9);
    const StereoBlock silence = vambrix::testing::filledBlock(FRAMES, 0.0f);
    Lv2Library library;
    library.writeSettings(SWITCHES_ONLY);
    std::vector<std::unique_ptr<Lv2Instance>> instances;
    std::vector<StereoBlock> outs(INSTANCES, vambrix::testing::filledBlock(FRAMES, 0.0f));
    for (int i = 0; i < INSTANCES; ++i) instances.push_back(library.instantiate());
    inBlocks(FRAMES, [&](int32_t first, uint32_t n) {
        for (size_t i = 0; i < instances.size(); ++i) {
            const StereoBlock& in = i == PLAYING ? music : silence;
            instances[i]->run(&in.left[first], &in.right[first], &outs[i].left[first],
                              &outs[i].right[first], n);
        }
    });
    auto alone = library.instantiate();
    const StereoBlock playingAlone = runLv2(*alone, music, FRAMES);
    auto aloneSilent = library.instantiate();
    const StereoBlock silentAlone = runLv2(*aloneSilent, silence, FRAMES);
    for (size_t i = 0; i < instances.size(); ++i) {
        SCOPED_TRACE("instance " + std::to_string(i));
        expectSameAudio(outs[i], i == PLAYING ? playingAlone : silentAlone);
    }
}

// A single sample far beyond full scale, as a corrupt value from a decoder
// gives, enters as 0: the instance puts out what it puts out for the same
// music with that sample at 0, and the music plays on.
TEST(Lv2Instances, AHugeInputSampleEntersAsZero) {
    constexpr int32_t FRAMES = 2 * 44100;
    StereoBlock zeroed = vambrix::testing::programSignal(FRAMES, 12);
    zeroed.left[5000] = 0.0f;
    StereoBlock spiked = zeroed;
    spiked.left[5000] = 1e30f;
    Lv2Library library;
    library.writeSettings(SWITCHES_ONLY);
    auto clean = library.instantiate();
    auto struck = library.instantiate();
    const StereoBlock expected = runLv2(*clean, zeroed, FRAMES);
    expectSameAudio(runLv2(*struck, spiked, FRAMES), expected);
    EXPECT_NE(expected.left, vambrix::testing::filledBlock(FRAMES, 0.0f).left) << "silence proves nothing";
}

std::string readPage(const std::filesystem::path& page) {
    std::ifstream in(page);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void play(Lv2Instance& instance, const StereoBlock& in) {
    runLv2(instance, in, static_cast<int32_t>(in.left.size()));
}

// The page an instance leaves that plays `in` `times` over, alone in its
// process.
std::string pageOfLoneInstance(const StereoBlock& in, int times) {
    Lv2Library library;
    library.writeSettings(SWITCHES_ONLY);
    auto instance = library.instantiate();
    for (int i = 0; i < times; ++i) play(*instance, in);
    return readPage(library.statusPage());
}

TEST(Lv2Instances, TheOldestInstanceWritesTheStatusPage) {
    const int32_t frames = 2 * 44100 + 999;
    const StereoBlock loud = testing::programSignal(frames, 10);
    StereoBlock quiet = loud;
    for (auto* channel : {&quiet.left, &quiet.right})
        for (float& s : *channel) s *= 0.01f;
    Lv2Library library;
    library.writeSettings(SWITCHES_ONLY);
    auto older = library.instantiate();
    auto younger = library.instantiate();
    // Block by block, the older one quiet and the younger one loud.
    inBlocks(frames, [&](int32_t first, uint32_t n) {
        StereoBlock out = vambrix::testing::filledBlock(static_cast<int32_t>(n), 0.0f);
        older->run(&quiet.left[first], &quiet.right[first], out.left.data(), out.right.data(), n);
        younger->run(&loud.left[first], &loud.right[first], out.left.data(), out.right.data(), n);
    });
    const std::string quietPage = pageOfLoneInstance(quiet, 1);
    ASSERT_NE(quietPage, pageOfLoneInstance(loud, 1)) << "the two pages must differ";
    EXPECT_EQ(readPage(library.statusPage()), quietPage);

    older.reset();  // the younger one is now the oldest
    play(*younger, loud);
    EXPECT_EQ(readPage(library.statusPage()), pageOfLoneInstance(loud, 2));
}

TEST(Lv2Meters, LatencyAgcGainAndGainReductions) {
    const StereoBlock loud = testing::programSignal(RUN_FRAMES, 11);
    Lv2Library library;
    library.writeSettings(SWITCHES_ONLY);
    auto instance = library.instantiate();
    runLv2(*instance, loud, RUN_FRAMES);
    EXPECT_EQ(instance->control(PORT_LATENCY), static_cast<float>(ENGINE_LATENCY_FRAMES));
    EXPECT_EQ(ENGINE_LATENCY_FRAMES, 2334);
    EXPECT_TRUE(std::isfinite(instance->control(PORT_AGC_GAIN)));
    float deepest = 0.0f;
    for (uint32_t band = 0; band < BANDS; ++band) {
        const float reduction = instance->control(PORT_FIRST_REDUCTION + band);
        EXPECT_GE(reduction, 0.0f) << "band " << band + 1;
        deepest = std::max(deepest, reduction);
    }
    EXPECT_GT(deepest, 1.0f) << "loud music drives at least one compressor";
}

std::string shippedDefaultPreset() {
    std::ifstream in(std::string(VAMBRIX_PRESETS_DIR) + "/default.in");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the process writes on standard error while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StandardErrorCapture() {
        restore();
        std::fclose(file_);
    }
    std::string text() {
        restore();
        std::rewind(file_);
        std::string text;
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text += static_cast<char>(c);
        return text;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_;
};

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// An instance without a usable settings file plays as one with the shipped
// default preset as its file, and says so once, at instantiation.
struct UnusableSettings {
    const char* name;
    const char* text;  // nullptr: no file at all
    const char* found;
};

void PrintTo(const UnusableSettings& settings, std::ostream* out) { *out << settings.name; }

class Lv2WithoutUsableSettings : public ::testing::TestWithParam<UnusableSettings> {};

TEST_P(Lv2WithoutUsableSettings, PlaysTheBuiltInDefaultPresetAndSaysSoOnce) {
    const StereoBlock in = testing::programSignal(RUN_FRAMES, 12);
    Lv2Library withPreset;
    withPreset.writeSettings(shippedDefaultPreset());
    auto reference = withPreset.instantiate();
    const StereoBlock expected = runLv2(*reference, in, RUN_FRAMES);
    ASSERT_NE(expected.left, std::vector<float>(expected.left.size(), 0.0f)) << "the preset plays";

    Lv2Library library;
    if (GetParam().text != nullptr) library.writeSettings(GetParam().text);
    StandardErrorCapture errors;
    auto instance = library.instantiate();
    const StereoBlock out = runLv2(*instance, in, RUN_FRAMES);
    const std::string said = errors.text();

    expectSameAudio(out, expected);
    EXPECT_EQ(count(said, "running on the built-in preset 'default'"), 1u) << said;
    EXPECT_NE(said.find(std::string(" is ") + GetParam().found + ";"), std::string::npos) << said;
    EXPECT_EQ(count(said, "\n"), 1u) << "one line: " << said;
}

std::string unusableName(const ::testing::TestParamInfo<UnusableSettings>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Lv2WithoutUsableSettings,
    ::testing::Values(UnusableSettings{"NoFile", nullptr, "missing"},
                      UnusableSettings{"EmptyFile", "", "empty"},
                      // Words, none of them a key: the bare engine would be silent.
                      UnusableSettings{"NoKey", "tuned for the night show\n", "text that sets no key"}),
    unusableName);

TEST(Lv2WithoutUsableSettingsFile, AFileThatAppearsLaterAppliesOverTheDefaultPreset) {
    const StereoBlock in = testing::programSignal(RUN_FRAMES, 13);
    constexpr const char* LATER = "FinalGain = 12\nb3_threshold = -25\n";
    const int32_t appearsAt = 44100 / 2;
    // Keys a file leaves out keep their value: an instance that started on
    // the default preset as its file, whose file is then replaced by one
    // with two keys, hears the same as the one that started with no file.
    auto play = [&](Lv2Library& library, bool startWithPreset) {
        if (startWithPreset) library.writeSettings(shippedDefaultPreset());
        auto instance = library.instantiate();
        StereoBlock out = vambrix::testing::filledBlock(RUN_FRAMES, 0.0f);
        inBlocks(RUN_FRAMES, [&](int32_t first, uint32_t n) {
            if (first <= appearsAt && appearsAt < first + static_cast<int32_t>(n))
                library.writeSettings(LATER);
            instance->run(&in.left[first], &in.right[first], &out.left[first], &out.right[first], n);
        });
        return out;
    };
    Lv2Library fromPresetFile;
    const StereoBlock expected = play(fromPresetFile, true);
    Lv2Library fromNoFile;
    const StereoBlock out = play(fromNoFile, false);
    expectSameAudio(out, expected);

    // And the later file did change what is heard.
    Lv2Library unchanged;
    unchanged.writeSettings(shippedDefaultPreset());
    auto steady = unchanged.instantiate();
    const StereoBlock defaultOnly = runLv2(*steady, in, RUN_FRAMES);
    EXPECT_NE(out.left, defaultOnly.left);
}

TEST(Lv2Library, ExportsOnlyItsDescriptorAndNeedsOnlyTheRuntime) {
    const std::filesystem::path binary = builtBundle() / "Vambrix.so";
    EXPECT_EQ(vambrix::testing::exportedFunctions(binary), (std::set<std::string>{"lv2_descriptor"}));
    SKIP_DEPENDENCY_CHECK_IN_SANITIZED_BUILD();
    for (const std::string& library : vambrix::testing::neededLibraries(binary))
        EXPECT_TRUE(vambrix::testing::isCOrCxxRuntime(library)) << "needs " << library;
}

}  // namespace
}  // namespace vambrix::lv2::test
