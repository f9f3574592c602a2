// The live stream's chain on its own: what its observer is shown is what
// goes out, and the log of the engine's resets keeps its cadence over a
// long stream.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "renderer_fixture.h"
#include "render/engine_resets.h"
#include "render/live_stream.h"

namespace vambrix::tools::test {
namespace {

// Everything a stream tells, kept.
class Recorder : public LiveStreamObserver {
public:
    struct Note {
        uint64_t framesRun;  // 0 where no engine is at hand
        std::string line;
    };

    void note(const std::string& line) override { notes.push_back({framesRun_, line}); }
    void inputBlock(const float* frames, size_t count) override {
        input.insert(input.end(), frames, frames + count * channels);
    }
    void outputBlock(const float* frames, size_t count, const EngineHost& engine,
                     const DeadAirWatch& deadAir) override {
        output.insert(output.end(), frames, frames + count * channels);
        framesSeen = deadAir.framesSeen();
        framesRun_ = engine.framesRun();
    }
    // For the reset log, which is handed the engine directly.
    void at(uint64_t framesRun) { framesRun_ = framesRun; }

    size_t channels = 2;
    std::vector<Note> notes;
    std::vector<float> input, output;
    uint64_t framesSeen = 0;

private:
    uint64_t framesRun_ = 0;
};

// A file descriptor that closes itself.
class Fd {
public:
    Fd(const std::string& path, int flags) : fd_(::open(path.c_str(), flags, 0600)) {
        EXPECT_GE(fd_, 0) << path;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::vector<float> floatsIn(const std::string& bytes) {
    std::vector<float> floats(bytes.size() / sizeof(float));
    std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
    return floats;
}

EngineSettings defaultPresetSettings(const std::string& file) {
    EngineSettings settings;
    settings.settingsFile = file;
    settings.liveSettings = true;
    settings.preset = findPreset(DEFAULT_PRESET_NAME);
    return settings;
}

// The console shows what the stream writes: the frames after the engine
// and the ceiling, every one of them, the flushed look-ahead included, and
// the input as it was read.
struct ObservedCase {
    const char* name;
    int rate;
    int channels;
    std::optional<double> ceilingDbtp;
};

void PrintTo(const ObservedCase& c, std::ostream* os) { *os << c.name; }

const ObservedCase OBSERVED_CASES[] = {
    {"StereoAtTheEnginesRateWithTheCeiling", 44100, 2, -1.0},
    {"MonoAt48kWithoutACeiling", 48000, 1, std::nullopt},
};

class LiveStreamObservedTest : public RendererTest,
                               public ::testing::WithParamInterface<ObservedCase> {};

TEST_P(LiveStreamObservedTest, TheObserverSeesWhatIsReadAndWhatIsWritten) {
    const ObservedCase& c = GetParam();
    const int64_t frames = c.rate * 2 + 123;  // ends inside a block
    std::vector<float> signal = programSignal(frames, c.channels);
    writeText(path("in.raw"), std::string(reinterpret_cast<const char*>(signal.data()),
                                          signal.size() * sizeof(float)));
    writeText(path("Vambrix.in"), readText(defaultPresetPath()));
    Recorder recorder;
    recorder.channels = static_cast<size_t>(c.channels);
    {
        Fd in(path("in.raw"), O_RDONLY);
        Fd out(path("out.raw"), O_WRONLY | O_CREAT | O_TRUNC);
        PcmInput input(in.get(), "in.raw", PcmFormat{c.rate, c.channels, PcmSamples::Float32});
        LiveStreamOptions options;
        options.wavHeader = false;
        options.dither = false;
        options.ceilingDbtp = c.ceilingDbtp;
        LiveStream stream(input, out.get(), defaultPresetSettings(path("Vambrix.in")), options,
                          recorder);
        ASSERT_TRUE(stream.run());
    }
    const std::vector<float> written = floatsIn(readText(path("out.raw")));
    EXPECT_EQ(recorder.input, signal);
    EXPECT_GT(written.size(), signal.size()) << "the whole input, after the engine's delay";
    EXPECT_EQ(recorder.output, written);
    EXPECT_GT(rms(written), 0.01);
    EXPECT_EQ(recorder.framesSeen, static_cast<uint64_t>(frames));
    EXPECT_TRUE(recorder.notes.empty()) << recorder.notes.front().line;
}

INSTANTIATE_TEST_SUITE_P(Formats, LiveStreamObservedTest, ::testing::ValuesIn(OBSERVED_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// Settings far out of range make the engine drop frames all along. The log
// says so at the block that brought the first, then at most once in REPEAT_FRAMES, and at
// the end the counts since the start, once; settings in range say nothing.
struct ResetCase {
    const char* name;
    const char* addedLine;  // to the default preset
    bool resets;
};

void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

const ResetCase RESET_CASES[] = {
    {"FarOutOfRange", "in_drive = 3100\n", true},
    {"InRange", "", false},
};

class ResetLogTest : public RendererTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetLogTest, SaysAtTheStartAtMostOnceAMinuteAndWhatIsLeftAtTheEnd) {
    const ResetCase& c = GetParam();
    const std::string settingsFile = path("Vambrix.in");
    writeText(settingsFile, readText(defaultPresetPath()) + c.addedLine);
    EngineHost engine(defaultPresetSettings(settingsFile));
    ResetLog log(settingsFile);
    Recorder recorder;
    uint64_t firstResetsAt = 0;  // the frames run at the block that brought the first

    // Two and a half minutes of program, in the stream's blocks.
    const int64_t frames = int64_t{150} * SAMPLE_RATE;
    const std::vector<float> signal = programSignal(SAMPLE_RATE, 2);
    std::vector<float> left(STREAM_BLOCK_FRAMES), right(STREAM_BLOCK_FRAMES);
    for (int64_t done = 0; done < frames; done += STREAM_BLOCK_FRAMES) {
        for (size_t i = 0; i < STREAM_BLOCK_FRAMES; ++i) {
            const size_t at = static_cast<size_t>((done + static_cast<int64_t>(i)) % SAMPLE_RATE);
            left[i] = signal[2 * at];
            right[i] = signal[2 * at + 1];
        }
        engine.process(left.data(), right.data(), left.data(), right.data(),
                       static_cast<int32_t>(STREAM_BLOCK_FRAMES));
        recorder.at(engine.framesRun());
        if (firstResetsAt == 0 && anyResets(engine.view().resets)) firstResetsAt = engine.framesRun();
        log.check(engine, false, recorder);
    }
    log.check(engine, true, recorder);
    const size_t saidBeforeTheEnd = recorder.notes.size();
    log.check(engine, true, recorder);
    EXPECT_EQ(recorder.notes.size(), saidBeforeTheEnd) << "nothing new, nothing said";

    if (!c.resets) {
        EXPECT_TRUE(recorder.notes.empty()) << recorder.notes.front().line;
        return;
    }
    ASSERT_GE(recorder.notes.size(), 3u) << "the start, a minute later, the end";
    EXPECT_EQ(recorder.notes.front().framesRun, firstResetsAt) << "at once";
    for (size_t i = 1; i + 1 < recorder.notes.size(); ++i)
        EXPECT_GE(recorder.notes[i].framesRun - recorder.notes[i - 1].framesRun,
                  ResetLog::REPEAT_FRAMES)
            << "note " << i;
    EXPECT_EQ(recorder.notes.back().line,
              "warning: " + resetsText(engine.view().resets, engine.framesRun()) + "; " +
                  likelyResetCause(settingsFile));
}

INSTANTIATE_TEST_SUITE_P(Settings, ResetLogTest, ::testing::ValuesIn(RESET_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vambrix::tools::test
