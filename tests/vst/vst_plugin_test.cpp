// The built plug-in, loaded and driven the way a host does it.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstring>
#include <map>
#include <string>

#include "tests/vst/plugin_sandbox.h"
#include "tests/vst/reference_engine.h"
#include "vst/vst2_abi.h"

namespace vambrix::testing {
namespace {

// Hosts recognise a plug-in in saved projects by this number, so it has to stay the same.
constexpr int32_t EXPECTED_UNIQUE_ID = 0x564D4258;  // 'VMBX'
constexpr const char* EFFECT_NAME = "Vambrix VST 1.39";
#if !defined(_WIN32)
// On Linux the path tried stands where Windows names c:\\Vambrix.in.
std::string missingSettingsLine(const std::filesystem::path& tried) {
    // The tests compare the whole of standard error with this, so the line break at the end counts
    // too.
    return "Warning! The file " + tried.string() +
           " could not be opened. This file is necessary for Vambrix to function.\n";
}
#endif
// Every band on, so that the output is not silence.
constexpr const char* ALL_BANDS_SETTINGS =
    "OutSwitchB1 = 1\nOutSwitchB2 = 1\nOutSwitchB3 = 1\nOutSwitchB4 = 1\nOutSwitchB5 = 1\n"
    "b2_threshold = -20\nFinalGain = 6\n";
// More than one refresh interval, in uneven blocks.
constexpr int32_t LONG_RUN_FRAMES = 100000;
// 44100 frames are 43 of these blocks and 197 frames more, so the refresh interval ends inside a
// block and not at its edge.
constexpr int32_t BLOCK_FRAMES = 1021;

// Holds a sandbox but makes no effect by itself: a test that needs settings must write them before
// it calls instantiate, since the file is read at load.
class VambrixPlugin : public ::testing::Test {
protected:
    std::unique_ptr<HostedEffect> instantiate() {
        auto effect = sandbox.library().instantiate();
        // Throws because the fatal assertions of GoogleTest work only in functions that return
        // void. The exception fails the test before a null effect is used.
        if (!effect) throw std::runtime_error("the plug-in refused to load");
        return effect;
    }

    // Outlives the effects, which are local to each test, so the library stays loaded until they
    // are gone.
    PluginSandbox sandbox;
};

// Copies the frames from start up to, but not including, start + frames. The range must lie inside
// the block, as nothing checks it here.
StereoBlock slice(const StereoBlock& block, std::size_t start, std::size_t frames) {
    auto part = [&](const std::vector<float>& v) {
        return std::vector<float>(v.begin() + static_cast<std::ptrdiff_t>(start),
                                  v.begin() + static_cast<std::ptrdiff_t>(start + frames));
    };
    return {part(block.left), part(block.right)};
}

void append(StereoBlock& to, const StereoBlock& from) {
    to.left.insert(to.left.end(), from.left.begin(), from.left.end());
    to.right.insert(to.right.end(), from.right.begin(), from.right.end());
}

// Bitwise equality, reporting the first frame that differs.
void expectSameSamples(const StereoBlock& expected, const StereoBlock& actual) {
    ASSERT_EQ(expected.left.size(), actual.left.size());
    for (std::size_t i = 0; i < expected.left.size(); ++i) {
        if (std::memcmp(&expected.left[i], &actual.left[i], sizeof(float)) != 0 ||
            std::memcmp(&expected.right[i], &actual.right[i], sizeof(float)) != 0) {
            FAIL() << "frame " << i << ": expected " << expected.left[i] << ", "
                   << expected.right[i] << " got " << actual.left[i] << ", " << actual.right[i];
        }
    }
}

TEST_F(VambrixPlugin, DeclaresItsIdentityAndShape) {
    auto effect = instantiate();
    const vst2::AEffect& record = effect->record();
    EXPECT_EQ(record.magic, vst2::kEffectMagic);
    EXPECT_EQ(record.numPrograms, 1);
    // The record announces no parameters, although setParameter and getParameter answer for the
    // knobs 0 to 28.
    EXPECT_EQ(record.numParams, 0);
    EXPECT_EQ(record.numInputs, 2);
    EXPECT_EQ(record.numOutputs, 2);
    EXPECT_EQ(record.uniqueID, EXPECTED_UNIQUE_ID);
    EXPECT_EQ(record.initialDelay, 0);
    // Compared as a whole, so an additional flag, such as one for an editor, fails as well.
    EXPECT_EQ(record.flags, vst2::effFlagsCanMono | vst2::effFlagsCanReplacing);
    EXPECT_NE(record.object, nullptr);
    EXPECT_NE(record.processReplacing, nullptr);
    EXPECT_NE(record.process, nullptr);
}

TEST_F(VambrixPlugin, AnswersItsNamesAndVersions) {
    auto effect = instantiate();
    EXPECT_EQ(effect->text(vst2::effGetEffectName), EFFECT_NAME);
    EXPECT_EQ(effect->text(vst2::effGetProductString), EFFECT_NAME);
    EXPECT_EQ(effect->text(vst2::effGetVendorString), VAMBRIX_VST_VENDOR_EXPECTED);
    char buffer[64];
    // The text helper hands back only the string, so the return value of 1 is checked by calling
    // the dispatcher directly.
    EXPECT_EQ(effect->dispatch(vst2::effGetEffectName, 0, 0, buffer), 1);
    EXPECT_EQ(effect->dispatch(vst2::effGetVendorString, 0, 0, buffer), 1);
    EXPECT_EQ(effect->dispatch(vst2::effGetProductString, 0, 0, buffer), 1);
    EXPECT_EQ(effect->dispatch(vst2::effGetVendorVersion), 1000);
    // 2400 stands for version 2.4 of the interface.
    EXPECT_EQ(effect->dispatch(vst2::effGetVstVersion), 2400);
}

TEST_F(VambrixPlugin, KeepsAProgramNameOfAtMost31Characters) {
    auto effect = instantiate();
    EXPECT_EQ(effect->text(vst2::effGetProgramName), "Default");
    const std::string longest(31, 'a');
    // The lengths sit around the limit: 31 characters are kept whole, while 32 and 80 are both cut
    // to 31.
    struct Case {
        std::string given, kept;
    } cases[] = {{"Loud", "Loud"}, {"", ""}, {longest, longest},
                 {longest + "b", longest}, {std::string(80, 'c'), std::string(31, 'c')}};
    // The names are set one after another on the same effect, so the empty one also shows that
    // nothing of the name before it remains.
    for (const Case& c : cases) {
        effect->dispatch(vst2::effSetProgramName, 0, 0, const_cast<char*>(c.given.c_str()));
        EXPECT_EQ(effect->text(vst2::effGetProgramName), c.kept) << "given " << c.given;
    }
}

#if !defined(_WIN32)
// A host's name without a terminator, its last character right before a
// page that cannot be read: the name keeps its first 31 characters and
// nothing past them is read.
TEST_F(VambrixPlugin, ReadsAHostsProgramNameNoFurtherThanTheCharactersKept) {
    auto effect = instantiate();
    const long page = sysconf(_SC_PAGESIZE);
    // Maps two pages together; the second is then made unreadable, so that a read beyond the name
    // ends in a fault instead of passing unnoticed.
    void* pages = mmap(nullptr, static_cast<size_t>(2 * page), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    char* guard = static_cast<char*>(pages) + page;
    ASSERT_EQ(mprotect(guard, static_cast<size_t>(page), PROT_NONE), 0);
    // With 31 characters, even looking for a terminator after the last one would touch the guard
    // page. With 32, one more character can be read but must not be kept.
    for (const size_t given : {size_t{31}, size_t{32}}) {
        // Puts the last character in the byte directly before the guard page.
        char* name = guard - given;
        std::memset(name, 'n', given);
        effect->dispatch(vst2::effSetProgramName, 0, 0, name);
        EXPECT_EQ(effect->text(vst2::effGetProgramName), std::string(31, 'n'));
    }
    munmap(pages, static_cast<size_t>(2 * page));
}
#endif

// What a 2.4 host expects of an effect with no editor, chunks or events.
TEST_F(VambrixPlugin, AnswersOtherOpcodesAsTheBaseClassDoes) {
    // The rows run in order on one effect, so the second effGetProgram sees the state left by
    // effSetProgram with 5. For effCanDo, 0 means "don't know", and an opcode that does not exist,
    // 1000, also gets 0.
    auto effect = instantiate();
    char capability[] = "receiveVstEvents";
    char unknown[] = "no such capability";
    struct Case {
        int32_t opcode;
        intptr_t value;
        void* ptr;
        intptr_t answer;
    } cases[] = {
        {vst2::effGetVstVersion, 0, nullptr, 2400},
        {vst2::effGetProgram, 0, nullptr, 0},
        {vst2::effSetProgram, 5, nullptr, 0},  // no such program: stays 0
        {vst2::effGetProgram, 0, nullptr, 0},
        {vst2::effCanDo, 0, capability, 0},
        {vst2::effCanDo, 0, unknown, 0},
        {vst2::effMainsChanged, 1, nullptr, 0},
        {vst2::effSetBlockSize, 512, nullptr, 0},
        {vst2::effGetPlugCategory, 0, nullptr, 0},
        {vst2::effGetTailSize, 0, nullptr, 0},
        {vst2::effEditGetRect, 0, nullptr, 0},
        {vst2::effGetChunk, 0, nullptr, 0},
        {vst2::effStartProcess, 0, nullptr, 0},
        {vst2::effStopProcess, 0, nullptr, 0},
        {vst2::effMainsChanged, 0, nullptr, 0},
        {vst2::effConnectInput, 1, nullptr, 1},
        {vst2::effConnectOutput, 0, nullptr, 1},
        {vst2::effSetBlockSizeAndSampleRate, 256, nullptr, 1},
        {vst2::effKeysRequired, 0, nullptr, 1},
        {1000, 0, nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(effect->dispatch(c.opcode, 0, c.value, c.ptr), c.answer) << "opcode " << c.opcode;
}

TEST_F(VambrixPlugin, AnswersEveryCallWithNullPointers) {
    auto effect = instantiate();
    // Tries the opcodes 0 to 127, whether or not the interface defines them.
    constexpr int32_t OPCODES_TRIED = 128;
    // Calls that answer without a pointer, with what hosts expect of any
    // effect; every other call with a null pointer does nothing and answers 0.
    const std::map<int32_t, intptr_t> answersWithoutPointer = {
        {vst2::effGetVstVersion, vst2::kVstVersion},
        {vst2::effGetVendorVersion, 1000},
        {vst2::effIdentify, vst2::kEffectIdentity},
        {vst2::effCanBeAutomated, 1},
        {vst2::effGetNumProgramCategories, 1},
        {vst2::effGetCurrentMidiProgram, -1},
        {vst2::effConnectInput, 1},
        {vst2::effConnectOutput, 1},
        {vst2::effSetBlockSizeAndSampleRate, 1},
        {vst2::effKeysRequired, 1},
    };
    for (int32_t opcode = 0; opcode < OPCODES_TRIED; ++opcode) {
        // Closing would end the effect that the rest of the loop still calls.
        if (opcode == vst2::effClose) continue;
        const intptr_t answer = effect->dispatch(opcode, 0, 0, nullptr);
        const auto expected = answersWithoutPointer.find(opcode);
        EXPECT_EQ(answer, expected == answersWithoutPointer.end() ? 0 : expected->second)
            << "opcode " << opcode;
    }
    // This opcode answers with the value it is given. The loop passed 0 and so could not tell that
    // from an opcode that is ignored.
    EXPECT_EQ(effect->dispatch(vst2::effSetTotalSampleToProcess, 0, 512, nullptr), 512);
    // The loop also sent effSetProgramName with a null pointer, which must leave the name alone.
    EXPECT_EQ(effect->text(vst2::effGetProgramName), "Default");
    vst2::AEffect* record = &effect->record();
    // Two kinds of missing buffers are tried: processReplacing gets no channel arrays at all,
    // process gets arrays whose channels are null.
    float* noChannels[] = {nullptr, nullptr};
    record->processReplacing(record, nullptr, nullptr, 64);
    record->process(record, noChannels, noChannels, 64);
    // Without an effect even the version query, which otherwise answers 2400, gives 0.
    EXPECT_EQ(record->dispatcher(nullptr, vst2::effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
}

// On Windows the warning is a message box instead; tests/windows shows it
// on a virtual display.
#if !defined(_WIN32)
TEST_F(VambrixPlugin, WarnsOnStandardErrorWhenTheSettingsFileIsMissing) {
    // Has to start before the effect is made, because the warning is written during its
    // construction.
    StderrCapture capture;
    auto effect = sandbox.library().instantiate();
    EXPECT_EQ(capture.finish(), missingSettingsLine(sandbox.settingsFile()));
    EXPECT_NE(effect, nullptr);  // and loads all the same
}
#endif

TEST_F(VambrixPlugin, SaysNothingWhenTheSettingsFileIsThere) {
    sandbox.writeSettings(ALL_BANDS_SETTINGS);
    // The counterpart of the missing file: with the file in place, standard error must stay empty
    // from load to finish.
    StderrCapture capture;
    auto effect = sandbox.library().instantiate();
    EXPECT_EQ(capture.finish(), "");
}

TEST(VambrixEntry, RefusesAHostOfVersionZeroWithoutAMessage) {
    PluginSandbox sandbox;  // no settings file: a construction would warn
    setHostVersionAnswer(0);
    StderrCapture capture;
    vst2::AEffect* effect = sandbox.library().enter();
    const std::string said = capture.finish();
    // The answer is shared by all tests in this process, so it goes back to 2400 before anything
    // is checked; otherwise later tests would be refused as well.
    setHostVersionAnswer(2400);
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(said, "");
}

// Across a settings refresh (after 44100 frames) and uneven blocks.
TEST_F(VambrixPlugin, ProcessReplacingGivesTheEnginesOutput) {
    sandbox.writeSettings(ALL_BANDS_SETTINGS);
    auto effect = instantiate();
    LoadedEngine reference = referenceEngine(sandbox.settingsFile());
    const StereoBlock input = programSignal(LONG_RUN_FRAMES, 1);

    StereoBlock played;
    // The plug-in gets 97 blocks of 1021 frames and a last one of 963, the reference all 100000
    // frames in one call. Equal output shows that the size of the blocks makes no difference.
    for (std::size_t start = 0; start < input.left.size(); start += BLOCK_FRAMES) {
        const std::size_t frames = std::min<std::size_t>(BLOCK_FRAMES, input.left.size() - start);
        const StereoBlock in = slice(input, start, frames);
        // A fill of 7 exposes frames that are left unwritten or added to instead of replaced.
        StereoBlock out = filledBlock(static_cast<int32_t>(frames), 7.0f);
        effect->processReplacing(in.left, in.right, out.left, out.right);
        append(played, out);
    }
    StereoBlock expected = filledBlock(LONG_RUN_FRAMES, 0.0f);
    processReplacing(reference, input, expected);
    expectSameSamples(expected, played);
    EXPECT_NE(played.left, filledBlock(LONG_RUN_FRAMES, 0.0f).left) << "silence proves nothing";
}

// A single sample far beyond full scale, as a corrupt value from a decoder
// gives, enters as 0: the output is the engine's for the same music with
// that sample at 0, and the music plays on.
TEST_F(VambrixPlugin, AHugeInputSampleEntersAsZero) {
    sandbox.writeSettings(ALL_BANDS_SETTINGS);
    auto effect = instantiate();
    LoadedEngine reference = referenceEngine(sandbox.settingsFile());
    StereoBlock zeroed = programSignal(LONG_RUN_FRAMES, 4);
    zeroed.left[5000] = 0.0f;
    StereoBlock spiked = zeroed;
    // The two inputs differ in this one sample of the left channel. If the spike reached the
    // filters, it would also change the frames that follow, and so the whole run is compared.
    spiked.left[5000] = 1e30f;
    StereoBlock played = filledBlock(LONG_RUN_FRAMES, 0.0f);
    effect->processReplacing(spiked.left, spiked.right, played.left, played.right);
    StereoBlock expected = filledBlock(LONG_RUN_FRAMES, 0.0f);
    processReplacing(reference, zeroed, expected);
    expectSameSamples(expected, played);
    EXPECT_NE(played.left, filledBlock(LONG_RUN_FRAMES, 0.0f).left) << "silence proves nothing";
}

TEST_F(VambrixPlugin, ProcessAddsTheEnginesOutputToTheBuffers) {
    sandbox.writeSettings(ALL_BANDS_SETTINGS);
    auto effect = instantiate();
    LoadedEngine reference = referenceEngine(sandbox.settingsFile());
    const StereoBlock input = programSignal(LONG_RUN_FRAMES, 2);

    StereoBlock played = filledBlock(LONG_RUN_FRAMES, 0.25f);
    effect->process(input.left, input.right, played.left, played.right);
    // Starts from the same 0.25 as the plug-in's buffers, so that both sums round alike and can be
    // compared bit for bit.
    StereoBlock expected = filledBlock(LONG_RUN_FRAMES, 0.25f);
    process(reference, input, expected);
    expectSameSamples(expected, played);
    EXPECT_NE(played.left, filledBlock(LONG_RUN_FRAMES, 0.25f).left) << "something was added";
}

// With no settings file the bands stay off. Replacing must then overwrite the 0.5 in the buffers
// with silence, while adding must leave it as it was.
TEST_F(VambrixPlugin, WithoutSettingsProcessReplacingIsSilentAndProcessLeavesTheBuffers) {
    auto effect = instantiate();
    constexpr int32_t FRAMES = 4096;
    const StereoBlock input = programSignal(FRAMES, 3);
    StereoBlock replaced = filledBlock(FRAMES, 0.5f);
    effect->processReplacing(input.left, input.right, replaced.left, replaced.right);
    // Vector equality takes -0 for 0, which the bitwise comparison would reject.
    EXPECT_EQ(replaced.left, filledBlock(FRAMES, 0.0f).left);  // 0 or -0
    EXPECT_EQ(replaced.right, filledBlock(FRAMES, 0.0f).right);
    StereoBlock added = filledBlock(FRAMES, 0.5f);
    effect->process(input.left, input.right, added.left, added.right);
    // Adding 0 or -0 to 0.5 changes no bit, so here the strict comparison holds.
    expectSameSamples(filledBlock(FRAMES, 0.5f), added);
}

TEST_F(VambrixPlugin, ZeroFramesLeaveTheOutputsUntouched) {
    sandbox.writeSettings(ALL_BANDS_SETTINGS);
    auto effect = instantiate();
    // Four variables of one frame each: any write shows, and the different output values would
    // also reveal swapped channels.
    float inL = 0.5f, inR = 0.5f, outL = 3.0f, outR = 4.0f;
    float* inputs[] = {&inL, &inR};
    float* outputs[] = {&outL, &outR};
    effect->record().processReplacing(&effect->record(), inputs, outputs, 0);
    effect->record().process(&effect->record(), inputs, outputs, 0);
    EXPECT_EQ(outL, 3.0f);
    EXPECT_EQ(outR, 4.0f);
}

// Two objects from one library run through the same filters, gains and
// delay lines: their blocks interleave in one signal chain.
TEST_F(VambrixPlugin, TwoInstancesPlayThroughOneEngine) {
    sandbox.writeSettings(ALL_BANDS_SETTINGS);
    auto first = instantiate();
    auto second = instantiate();  // refreshes the same engine once more
    // One reference engine stands for both objects. It plays a and then b, so b starts with the
    // filters and delay lines as a left them; with an engine for each object, outB would not
    // match.
    LoadedEngine reference = referenceEngine(sandbox.settingsFile());
    const StereoBlock a = programSignal(30000, 4);
    const StereoBlock b = programSignal(30000, 5);

    StereoBlock outA = filledBlock(30000, 0.0f), outB = filledBlock(30000, 0.0f);
    first->processReplacing(a.left, a.right, outA.left, outA.right);
    second->processReplacing(b.left, b.right, outB.left, outB.right);
    StereoBlock refA = filledBlock(30000, 0.0f), refB = filledBlock(30000, 0.0f);
    processReplacing(reference, a, refA);
    processReplacing(reference, b, refB);
    expectSameSamples(refA, outA);
    expectSameSamples(refB, outB);

    // Set through one object and read through the other, since both work on the same engine state.
    first->setParameter(6, 0.3f);
    EXPECT_FLOAT_EQ(second->getParameter(6), 0.3f);
    // The second object is still in use, so closing the first must not tear down the engine or
    // reset its values.
    first->close();  // leaves the engine to the other object
    EXPECT_FLOAT_EQ(second->getParameter(6), 0.3f);
}

}  // namespace
}  // namespace vambrix::testing
