// The engine's audio entries: the float block (replacing and adding, in
// place or not, any block size), the 16-bit path, the whole chain's delay
// and the recovery from values that are not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

#include "engine/engine.h"
#include "settings/refresh.h"
#include "tests/engine/support/engine_fixture.h"
#include "tests/support/program_signal.h"

namespace vambrix {
namespace {

using testing::StereoBuffer;

// Processes a whole buffer with the given block sizes, repeated in turn.
std::vector<float> processInBlocks(EngineState& state, const StereoBuffer& in,
                                   const std::vector<int32_t>& blockSizes, bool inPlace,
                                   const SettingsRefresh& refresh) {
    // Returns both channels in one vector, all left frames first, so frame n of the right channel
    // is at in.frames() + n and one memcmp covers both. In place, the outputs start as copies of
    // the input and the engine reads and writes the same arrays. Block sizes must be above 0, as a
    // block of 0 moves done no further.
    std::vector<float> outL(in.left.size()), outR(in.right.size());
    if (inPlace) {
        outL = in.left;
        outR = in.right;
    }
    int32_t done = 0;
    for (size_t i = 0; done < in.frames(); ++i) {
        // The list starts again when it runs out, and the last block is cut to the frames left:
        // 100000 frames at 4096 make 24 whole blocks and one of 1696.
        int32_t n = blockSizes[i % blockSizes.size()];
        if (n > in.frames() - done) n = in.frames() - done;
        const float* srcL = inPlace ? &outL[static_cast<size_t>(done)] : &in.left[static_cast<size_t>(done)];
        const float* srcR = inPlace ? &outR[static_cast<size_t>(done)] : &in.right[static_cast<size_t>(done)];
        processBlock(state, srcL, srcR, &outL[static_cast<size_t>(done)],
                     &outR[static_cast<size_t>(done)], n, 0, refresh);
        done += n;
    }
    outL.insert(outL.end(), outR.begin(), outR.end());
    return outL;
}

// The settings a host would start with: every band on, some keys changed.
constexpr std::string_view PROGRAM_SETTINGS =
    "OutSwitchB1 = 1 OutSwitchB2 = 1 OutSwitchB3 = 1 OutSwitchB4 = 1 OutSwitchB5 = 1\n"
    "StFilter = 1 PreEmpUS = 50 b3_threshold = -25 Compressor4Hold = 3000\n";

class ProcessBlockTest : public testing::EngineFixture {
protected:
    std::vector<float> processInBlocks(EngineState& state, const StereoBuffer& in,
                                       const std::vector<int32_t>& blockSizes, bool inPlace) {
        // The qualified name is needed: inside the class the member hides the free function, and
        // an unqualified call with five arguments would not compile.
        return vambrix::processInBlocks(state, in, blockSizes, inPlace, refresh());
    }
};

TEST_F(ProcessBlockTest, OutputDoesNotDependOnBlockSizeOrOnProcessingInPlace) {
    writeSettings(PROGRAM_SETTINGS);
    // Long enough for two refreshes inside the frame loop.
    const StereoBuffer in = testing::programSignal(100000, 21);
    // The refreshes fall in the 44102nd and 88204th frame. At 4096 frames a block both come in the
    // middle of one (44102 = 10 x 4096 + 3142), while blocks of 1 put each refresh in a block of
    // its own.
    const std::vector<float> reference = processInBlocks(*startedEngine(), in, {4096}, false);

    // The sizes are drawn once and used by both random schedules, so these two cut the signal at
    // the same frames and differ only in working in place.
    testing::TestRandom rng(9);
    std::vector<int32_t> randomSizes;
    for (int32_t i = 0; i < 200; ++i) randomSizes.push_back(rng.between(1, 3000));
    struct Schedule {
        const char* name;
        std::vector<int32_t> sizes;
        bool inPlace;
    };
    const Schedule schedules[] = {{"1", {1}, false},          {"7", {7}, false},
                                  {"64", {64}, false},        {"random", randomSizes, false},
                                  {"4096 in place", {4096}, true}, {"random in place", randomSizes, true}};
    for (const Schedule& s : schedules) {
        SCOPED_TRACE(s.name);
        // Every schedule gets a newly started engine, since filters, holds and the refresh count
        // carry over from one block to the next.
        const std::vector<float> out = processInBlocks(*startedEngine(), in, s.sizes, s.inPlace);
        ASSERT_EQ(out.size(), reference.size());
        // Compared bit for bit: even a zero of the other sign would fail.
        EXPECT_EQ(std::memcmp(out.data(), reference.data(), out.size() * sizeof(float)), 0);
    }
    // Two silent outputs would also be equal, so the reference has to hold real sound.
    double loudest = 0;
    for (float v : reference) loudest = std::max(loudest, std::fabs(double(v)));
    EXPECT_GT(loudest, 0.3) << "the material reaches the output";
}

// A drive far out of range makes some frames' output too large for a
// float: the engine counts them whatever the blocks, and the output stays
// that of one block size.
TEST_F(ProcessBlockTest, FramesItCouldNotComputeAreCountedWhateverTheBlocks) {
    writeSettings(std::string(testing::ALL_BANDS_ON) + "in_drive = 3100\n");
    const StereoBuffer in = testing::programSignal(100000, 21);
    const auto reference = startedEngine();
    const std::vector<float> want = processInBlocks(*reference, in, {4096}, false);
    const uint64_t dropped = reference->resets.droppedFrames;
    // Without a single dropped frame the comparisons of the counter below would prove nothing.
    ASSERT_GT(dropped, 0u);
    testing::TestRandom rng(5);
    std::vector<int32_t> randomSizes;
    for (int32_t i = 0; i < 200; ++i) randomSizes.push_back(rng.between(1, 3000));
    for (const std::vector<int32_t>& sizes : {std::vector<int32_t>{1}, {64}, randomSizes}) {
        // The random schedule shows up in the trace as -1, the fixed ones as their block size.
        SCOPED_TRACE(sizes.size() == 1 ? sizes[0] : -1);
        const auto state = startedEngine();
        const std::vector<float> got = processInBlocks(*state, in, sizes, false);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
        EXPECT_EQ(state->resets.droppedFrames, dropped);
        // Dropped frames have a counter of their own; this one must not move with them.
        EXPECT_EQ(state->resets.bandResets, 0u);
    }
}

// A frame loop end of the test's own: doubles out, kept as they are.
struct CaptureIO {
    // Held by reference, so the buffer must outlive the capture. read() does not check its
    // position: the loop may ask for at most in.frames() frames.
    const StereoBuffer& in;
    std::vector<StereoValue> out;
    size_t pos = 0;
    StereoValue read() {
        const StereoValue v = {in.left[pos], in.right[pos]};
        ++pos;
        return v;
    }
    void write(const StereoValue& v) { out.push_back(v); }
};

class Accumulate : public ProcessBlockTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(Accumulate, OneAddsToTheOutputEveryOtherValueOverwritesIt) {
    writeSettings(testing::ALL_BANDS_ON);
    const StereoBuffer in = testing::programSignal(8000, 4);
    constexpr float ALREADY_THERE = 0.25f;
    // 0.25 is exact in binary, so what is already there brings no rounding error of its own into
    // the sums expected below.
    std::vector<float> outL(in.left.size(), ALREADY_THERE), outR(in.right.size(), ALREADY_THERE);
    processBlock(*startedEngine(), in.left.data(), in.right.data(), outL.data(), outR.data(),
                 in.frames(), GetParam(), refresh());

    CaptureIO capture{in, {}};
    // A second new engine runs the same input from the same starting state, so its doubles are
    // what the first engine had before it stored them as floats.
    runFrames(*startedEngine(), capture, in.frames(), refresh());
    const bool adds = GetParam() == 1;
    for (size_t n = 0; n < capture.out.size(); ++n) {
        // When adding, the sum is formed in double and rounded to float once. Rounding v.left
        // first and adding then could differ in the last bit, and the comparison is exact.
        const StereoValue v = capture.out[n];
        const float expectL = adds ? static_cast<float>(double(ALREADY_THERE) + v.left)
                                   : static_cast<float>(v.left);
        const float expectR = adds ? static_cast<float>(double(ALREADY_THERE) + v.right)
                                   : static_cast<float>(v.right);
        ASSERT_EQ(outL[n], expectL) << "frame " << n;
        ASSERT_EQ(outR[n], expectR) << "frame " << n;
    }
}

// 2 and -1 show that the test is for exactly 1, not for any value other than 0.
INSTANTIATE_TEST_SUITE_P(Values, Accumulate, ::testing::Values(1, 0, 2, -1));

class NoFrames : public ProcessBlockTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(NoFrames, ChangesNothingAndTouchesNoSample) {
    writeSettings(testing::ALL_BANDS_ON);
    auto state = startedEngine();
    const StereoBuffer in = testing::programSignal(3000, 2);
    // Moves the state away from its values at load, so that a call which wrongly reset something
    // would show in the byte comparison as well.
    processInBlocks(*state, in, {512}, false);
    std::vector<unsigned char> before(sizeof(EngineState));
    std::memcpy(before.data(), state.get(), sizeof(EngineState));

    // No array is read or written, so none need be there.
    processBlock(*state, nullptr, nullptr, nullptr, nullptr, GetParam(), 0, refresh());
    processBlock(*state, nullptr, nullptr, nullptr, nullptr, GetParam(), 1, refresh());
    processSamples16(*state, nullptr, GetParam(), refresh());
    EXPECT_EQ(std::memcmp(before.data(), state.get(), sizeof(EngineState)), 0);
}

// -44102 is the refresh interval negated, which would upset a frame count it was added to; the
// smallest int32_t has no positive counterpart, so negating it would overflow.
INSTANTIATE_TEST_SUITE_P(Counts, NoFrames,
                         ::testing::Values(0, -1, -44102, std::numeric_limits<int32_t>::min()));

// With the compressors, the band limiters and the final limiter far above
// the signal and the AGC off, an impulse changes nothing before it has
// passed the look-ahead lines, the band limiter rings and the final ring.
TEST_F(ProcessBlockTest, AnImpulseLeavesTheWholeChain2334FramesLater) {
    constexpr int32_t IMPULSE_AT = 5000;
    // 2334 frames in all, so an impulse in frame 5000 can first be heard in frame 7334.
    constexpr int32_t TOTAL_DELAY = 2204 + 87 + 43;
    const auto transparentEngine = [] {
        auto state = loadEngine();
        EngineParams& p = state->params;
        testing::openAllOutputSwitches(p);
        // 0.5 is the release at which the AGC counts as off; the reference chain's inputStage then
        // sets agcGain to 1 in every frame.
        p.AGC_release = convertFileValue(ParamRule::RisingRate, 0.5);
        const double farAbove = convertFileValue(ParamRule::Level, 100.0);
        p.b1_threshold = p.b2_threshold = p.b3_threshold = p.b4_threshold = p.b5_threshold = farAbove;
        p.b1_limiter_threshold = p.b2_limiter_threshold = p.b3_limiter_threshold = farAbove;
        p.b4_limiter_threshold = p.b5_limiter_threshold = p.final_threshold = farAbove;
        // Comes after the last threshold is set, so that what it derives rests on the final
        // parameters.
        deriveBandValues(p);
        return state;
    };
    StereoBuffer silence, impulse;
    // 7434 frames in all, which ends before the first refresh in frame 44102, so no settings are
    // read while the parameters set by hand are in use.
    silence.left.assign(IMPULSE_AT + TOTAL_DELAY + 100, 0.0f);
    silence.right = silence.left;
    impulse = silence;
    impulse.left[IMPULSE_AT] = impulse.right[IMPULSE_AT] = 0.5f;

    // The impulse is compared with a run of silence rather than with 0, as silence at the input
    // need not give exact zeros at the output.
    const std::vector<float> quiet = processInBlocks(*transparentEngine(), silence, {1000}, false);
    const std::vector<float> struck = processInBlocks(*transparentEngine(), impulse, {1000}, false);
    const size_t frames = silence.left.size();
    for (size_t n = 0; n < IMPULSE_AT + TOTAL_DELAY; ++n) {
        ASSERT_EQ(struck[n], quiet[n]) << "left, frame " << n;
        ASSERT_EQ(struck[frames + n], quiet[frames + n]) << "right, frame " << n;
    }
    // The frame the loop above stops short of: here the two runs must differ, which shows that the
    // delay is no longer than stated.
    EXPECT_GT(std::fabs(struck[IMPULSE_AT + TOTAL_DELAY] - quiet[IMPULSE_AT + TOTAL_DELAY]), 1e-3);
}

TEST_F(ProcessBlockTest, NonFiniteInputSamplesEnterAsZero) {
    writeSettings(testing::ALL_BANDS_ON);
    StereoBuffer clean = testing::programSignal(12000, 8);
    StereoBuffer broken = clean;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The odd step makes n even and odd in turn (3000, 4111, 5222), so the left channel gets
    // infinity and NaN alternately. The right channel is hit 5 frames later, so each bad sample
    // meets a good one in the other channel. The last n is 11888, and 11893 is still inside the
    // buffer.
    for (int32_t n = 3000; n < 12000; n += 1111) {
        clean.left[static_cast<size_t>(n)] = clean.right[static_cast<size_t>(n + 5)] = 0.0f;
        broken.left[static_cast<size_t>(n)] = n % 2 ? nan : inf;
        broken.right[static_cast<size_t>(n + 5)] = -inf;
    }
    const std::vector<float> expected = processInBlocks(*startedEngine(), clean, {333}, false);
    const std::vector<float> out = processInBlocks(*startedEngine(), broken, {333}, false);
    EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0);
}

// A band 2 limiter threshold of 0 makes 0 / 0 of the band's gain while its
// ring holds zeros: the output is silenced and the signal chain restarted
// from its values at load in every such frame, the parameters and the
// refresh cadence untouched. Once the file is mended, sound comes back.
TEST_F(ProcessBlockTest, AfterANonFiniteFrameSoundReturnsOnceTheCauseIsGone) {
    writeSettings(std::string(testing::ALL_BANDS_ON) +
                  "b2_limiter_threshold = -8000\nFinalGain = 2\n");
    refreshSettings(engine(), paths());
    // The file value is so low that it converts to exactly 0, the case this test depends on.
    ASSERT_EQ(params().b2_limiter_threshold, 0.0);
    const StereoBuffer in = testing::programSignal(140000, 12);
    std::vector<float> outL(in.left.size()), outR(in.right.size());
    // Runs frames from to to - 1, counted from 0, so process(44101, 44102) is the 44102nd frame
    // alone.
    const auto process = [&](int32_t from, int32_t to) {
        processBlock(engine(), &in.left[static_cast<size_t>(from)], &in.right[static_cast<size_t>(from)],
                     &outL[static_cast<size_t>(from)], &outR[static_cast<size_t>(from)], to - from, 0,
                     refresh());
    };
    // The refresh writes the status page, so with the page removed its return tells in which frame
    // the refresh ran.
    std::remove(statusPagePath().c_str());
    process(0, 44101);
    EXPECT_FALSE(testing::fileExists(statusPagePath()));
    process(44101, 44102);
    EXPECT_TRUE(testing::fileExists(statusPagePath())) << "refreshed in frame 44102";
    process(44102, 70000);
    // The refresh in between reads the same file again, so the threshold stays at 0 and the
    // silence lasts through all 70000 frames.
    for (size_t n = 0; n < 70000; ++n) {
        ASSERT_EQ(outL[n], 0.0f) << n;
        ASSERT_EQ(outR[n], 0.0f) << n;
    }
    EXPECT_EQ(params().FinalGain, convertFileValue(ParamRule::Level, 2.0));
    EXPECT_EQ(params().OutSwitchB2, 1.0);

    // FinalGain is missing from this file on purpose: a key that is not written leaves its
    // parameter as it was, which the last check relies on.
    writeSettings(std::string(testing::ALL_BANDS_ON) + "b2_limiter_threshold = -11\n");
    std::remove(statusPagePath().c_str());
    process(70000, 88203);
    EXPECT_FALSE(testing::fileExists(statusPagePath()));
    process(88203, 88204);
    EXPECT_TRUE(testing::fileExists(statusPagePath())) << "refreshed in frame 2 x 44102";
    process(88204, in.frames());
    double loudest = 0;
    // What enters after the refresh needs 2334 frames to cross the chain, so the search for sound
    // starts at frame 90538.
    for (size_t n = 88204 + 2334; n < outL.size(); ++n) loudest = std::max(loudest, std::fabs(double(outL[n])));
    EXPECT_GT(loudest, 0.1);
    EXPECT_EQ(params().FinalGain, convertFileValue(ParamRule::Level, 2.0)) << "kept from before";
}

// PreEmpUS 0 written in a file leaves emphasisB at -0 instead of the 0 held
// at load; the output is the same in value (-0 and 0 compare equal).
TEST_F(ProcessBlockTest, PreEmphasisZeroFromTheFileGivesTheSameOutputValues) {
    writeSettings(std::string(testing::ALL_BANDS_ON) + "PreEmpUS = 0\n");
    auto fromFile = startedEngine();
    ASSERT_TRUE(std::signbit(fromFile->params.emphasisB));
    writeSettings(testing::ALL_BANDS_ON);
    auto atLoad = startedEngine();
    ASSERT_FALSE(std::signbit(atLoad->params.emphasisB));
    const StereoBuffer in = testing::programSignal(20000, 17);
    const std::vector<float> a = processInBlocks(*fromFile, in, {1024}, false);
    const std::vector<float> b = processInBlocks(*atLoad, in, {1024}, false);
    // Compared by value and not with memcmp, which would tell -0 from 0.
    for (size_t n = 0; n < a.size(); ++n) ASSERT_EQ(a[n], b[n]) << n;
}

TEST(Int16Conversion, InputSamplesAreDividedBy32767InExtendedPrecision) {
    EXPECT_EQ(sampleFromInt16(32767), 1.0);
    EXPECT_EQ(sampleFromInt16(-32767), -1.0);
    EXPECT_EQ(sampleFromInt16(0), 0.0);
    EXPECT_LT(sampleFromInt16(-32768), -1.0);
    // The sample is multiplied by the reciprocal in long double and rounded to double once, at the
    // end. -32768 gives about -1.00003 and is not clamped to -1.
    EXPECT_EQ(sampleFromInt16(-32768), static_cast<double>(-32768 * (1.0L / 32767)));
    EXPECT_EQ(sampleFromInt16(12345), static_cast<double>(12345 * (1.0L / 32767)));
}

struct OutputCase {
    double value;
    int16_t stored;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.value << " -> " << c.stored; }

class Int16Output : public ::testing::TestWithParam<OutputCase> {};

TEST_P(Int16Output, TruncatesTowardZero) {
    EXPECT_EQ(int16FromValue(GetParam().value), GetParam().stored);
}

// The product with 32767 loses its fraction: 0.5 gives 16383.5 and stores 16383, 0.99999 gives
// 32766.67 and stores 32766, and -2.9e-5 gives -0.95 and stores 0, where rounding would store -1.
// Values that are not finite store 0.
INSTANTIATE_TEST_SUITE_P(
    Values, Int16Output,
    ::testing::Values(OutputCase{0.5, 16383}, OutputCase{-0.5, -16383}, OutputCase{1.0, 32767},
                      OutputCase{-1.0, -32767}, OutputCase{0.0, 0}, OutputCase{0.99999, 32766},
                      OutputCase{-2.9e-5, 0}, OutputCase{std::numeric_limits<double>::quiet_NaN(), 0},
                      OutputCase{std::numeric_limits<double>::infinity(), 0},
                      OutputCase{-std::numeric_limits<double>::infinity(), 0}));

// The 16-bit path is the frame loop with its own two ends; a loop with ends
// written here from the same arithmetic gives the same samples.
struct Int16ReferenceIO {
    // Left and right alternate: frame f is at 2f and 2f + 1. Input and output share the vector, so
    // a frame must be read before it is written; the two positions are kept apart and each moves
    // only with its own call.
    std::vector<int16_t>& samples;
    size_t readFrame = 0;
    size_t writeFrame = 0;
    StereoValue read() {
        const StereoValue v = {static_cast<double>(samples[2 * readFrame] * (1.0L / 32767)),
                               static_cast<double>(samples[2 * readFrame + 1] * (1.0L / 32767))};
        ++readFrame;
        return v;
    }
    void write(const StereoValue& v) {
        samples[2 * writeFrame] = store(v.left);
        samples[2 * writeFrame + 1] = store(v.right);
        ++writeFrame;
    }
    static int16_t store(double v) {
        const double product = v * 32767;
        // Keeps the cast defined: a product outside the range of int16_t has no defined result.
        EXPECT_LT(std::fabs(product), 32767.0) << "the material stays inside full scale";
        return static_cast<int16_t>(product);
    }
};

TEST_F(ProcessBlockTest, The16BitPathRunsTheSameFrameLoop) {
    writeSettings(testing::ALL_BANDS_ON);
    const StereoBuffer program = testing::programSignal(60000, 31);
    std::vector<int16_t> samples;
    for (int32_t n = 0; n < program.frames(); ++n) {
        samples.push_back(static_cast<int16_t>(program.left[static_cast<size_t>(n)] * 32767));
        samples.push_back(static_cast<int16_t>(program.right[static_cast<size_t>(n)] * 32767));
    }
    // Frame 500 gets the two extreme samples, left -32768 and right 32767.
    samples[1000] = -32768;
    samples[1001] = 32767;
    // Copied before the engine runs, because processSamples16 overwrites its input.
    std::vector<int16_t> expected = samples;

    auto state = startedEngine();
    // 60 blocks on one side against a single run of 60000 frames on the other, with the refresh of
    // frame 44102 inside a block on both. The offset is 2 * done, as each frame takes two samples.
    for (size_t done = 0; done < program.left.size(); done += 1000) {
        processSamples16(*state, &samples[2 * done], 1000, refresh());
    }
    Int16ReferenceIO io{expected};
    runFrames(*startedEngine(), io, program.frames(), refresh());
    EXPECT_EQ(samples, expected);
    EXPECT_NE(samples[2 * 50000], 0) << "the material reaches the output";
}

}  // namespace
}  // namespace vambrix
