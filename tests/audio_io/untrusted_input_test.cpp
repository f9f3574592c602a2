// End to end: the renderer believes no header. It renders the frames a
// file really holds, at any rate in bounded memory, refuses what would
// hold it up, and leaves no temporary file behind when stopped.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "renderer_fixture.h"
#include "tests/support/sanitizer_build.h"

extern char** environ;

namespace vambrix::tools::test {
namespace {

constexpr int STEREO = 2;
constexpr int ENGINE_RATE = 44100;
constexpr int WAV16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int FLAC16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;

// A FLAC header's total sample count: 36 bits ending at byte 26
// ("fLaC", the block header, then 10 bytes of STREAMINFO before them).
constexpr std::streamoff FLAC_TOTAL_OFFSET = 21;
constexpr int FLAC_TOTAL_BYTES = 5;
constexpr unsigned FLAC_TOTAL_HIGH_MASK = 0x0F;
constexpr int BITS_PER_BYTE = 8;

void setFlacTotalFrames(const std::string& path, uint64_t total) {
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    unsigned char bytes[FLAC_TOTAL_BYTES];
    std::fseek(file, FLAC_TOTAL_OFFSET, SEEK_SET);
    ASSERT_EQ(std::fread(bytes, 1, sizeof bytes, file), sizeof bytes);
    for (int i = FLAC_TOTAL_BYTES - 1; i > 0; --i, total >>= BITS_PER_BYTE)
        bytes[i] = static_cast<unsigned char>(total);
    bytes[0] = static_cast<unsigned char>((bytes[0] & ~FLAC_TOTAL_HIGH_MASK) |
                                          (total & FLAC_TOTAL_HIGH_MASK));
    std::fseek(file, FLAC_TOTAL_OFFSET, SEEK_SET);
    std::fwrite(bytes, 1, sizeof bytes, file);
    std::fclose(file);
}

// ---------------------------------------------------------------------------
// A header that promises more frames than there are, or leaves the length
// open: the output has the frames read, and a promise not kept is said.

struct HeaderCase {
    const char* name;
    uint64_t statedFrames;  // 0: the length is left open
    bool warned;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

constexpr int64_t REAL_FRAMES = 3 * ENGINE_RATE + ENGINE_RATE / 2;

const HeaderCase HEADER_CASES[] = {
    {"PromisesTwoToThe28", uint64_t{1} << 28, true},
    {"PromisesTwoToThe34", uint64_t{1} << 34, true},
    {"LeavesTheLengthOpen", 0, false},
};

class HeaderTest : public RendererTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderTest, OutputHasTheFramesReallyRead) {
    const HeaderCase& c = GetParam();
    writeAudio(path("in.flac"), {ENGINE_RATE, STEREO, FLAC16, programSignal(REAL_FRAMES, STEREO)});
    setFlacTotalFrames(path("in.flac"), c.statedFrames);

    const RunResult run = runVambrix({"process", path("in.flac"), path("out.wav"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const AudioData output = readAudio(path("out.wav"));
    EXPECT_EQ(output.frames(), REAL_FRAMES);
    EXPECT_EQ(output.fileFormat & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_NE(output.fileFormat & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64) << "a small file is a WAV";
    const std::string promise = "the header gives " + std::to_string(c.statedFrames) +
                                " frames, the file holds " + std::to_string(REAL_FRAMES);
    EXPECT_EQ(run.errorText.find(promise) != std::string::npos, c.warned) << run.errorText;
}

INSTANTIATE_TEST_SUITE_P(Untrusted, HeaderTest, ::testing::ValuesIn(HEADER_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// A file cut short in the middle of its audio: what is there is rendered.
TEST_F(RendererTest, CutShortFileRendersWhatItHolds) {
    writeAudio(path("whole.flac"),
               {ENGINE_RATE, STEREO, FLAC16, programSignal(REAL_FRAMES, STEREO)});
    const std::string whole = readText(path("whole.flac"));
    writeText(path("cut.flac"), whole.substr(0, whole.size() / 2));

    const RunResult run = runVambrix({"process", path("cut.flac"), path("out.wav"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const int64_t frames = readAudio(path("out.wav")).frames();
    EXPECT_GT(frames, REAL_FRAMES / 3);
    EXPECT_LT(frames, REAL_FRAMES);
    EXPECT_NE(run.errorText.find(path("cut.flac") + ": "), std::string::npos) << run.errorText;
}

// Every container whose header states its length: a file cut in the middle
// of its audio renders what it holds, and the note says what the header
// promised. The same file whole gives no note.
class CutShortTest : public RendererTest, public ::testing::WithParamInterface<int> {};

TEST_P(CutShortTest, SaysWhatTheHeaderPromised) {
    const int fileFormat = GetParam();
    writeAudio(path("whole.audio"), {ENGINE_RATE, STEREO, fileFormat, programSignal(REAL_FRAMES, STEREO)});
    const RunResult whole = runVambrix({"process", path("whole.audio"), path("whole.wav"), "-q"});
    ASSERT_EQ(whole.exitCode, 0) << whole.errorText;
    EXPECT_EQ(whole.errorText.find("the header gives"), std::string::npos) << whole.errorText;

    const std::string bytes = readText(path("whole.audio"));
    writeText(path("cut.audio"), bytes.substr(0, bytes.size() / 2));
    const RunResult run = runVambrix({"process", path("cut.audio"), path("out.wav"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const int64_t frames = readAudio(path("out.wav")).frames();
    EXPECT_GT(frames, REAL_FRAMES / 3);
    EXPECT_LT(frames, REAL_FRAMES);
    const std::string note = "warning: " + path("cut.audio") + ": the header gives " +
                             std::to_string(REAL_FRAMES) + " frames, the file holds " +
                             std::to_string(frames) + "; the output has " + std::to_string(frames);
    EXPECT_NE(run.errorText.find(note), std::string::npos) << run.errorText;
}

INSTANTIATE_TEST_SUITE_P(
    Untrusted, CutShortTest,
    ::testing::Values(WAV16, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, SF_FORMAT_RF64 | SF_FORMAT_FLOAT,
                      SF_FORMAT_W64 | SF_FORMAT_PCM_16, SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
                      SF_FORMAT_AU | SF_FORMAT_PCM_16, SF_FORMAT_AU | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE,
                      FLAC16),
    [](const auto& param) {
        SF_FORMAT_INFO container{};
        container.format = param.param & SF_FORMAT_TYPEMASK;
        sf_command(nullptr, SFC_GET_FORMAT_INFO, &container, sizeof container);
        return std::string(container.extension) + "_" + std::to_string(param.index);
    });

// Starts the program with its standard output into `outputFile` and its
// standard error thrown away; returns its process id. Spawned, so that its
// memory is its own from the start.
pid_t startVambrix(const std::vector<std::string>& args,
                   const std::string& outputFile = "/dev/null") {
    std::vector<std::string> argv = {VAMBRIX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, VAMBRIX_BINARY, &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// ---------------------------------------------------------------------------
// Any rate in bounded memory: at 1 Hz a frame is 44100 engine frames, and
// the resampler's lag holds hundreds of them.

struct RateCase {
    const char* name;
    int rate;
    int64_t frames;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

// The loudness meter alone takes about 70 MiB at 768 kHz.
constexpr long LARGEST_RESIDENT_KIB = 128 * 1024;

const RateCase RATE_CASES[] = {
    {"OneHertz", 1, 128},
    {"SevenHundredSixtyEightKilohertz", 768000, 768000},
};

class RateMemoryTest : public RendererTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RateMemoryTest, RendersTheWholeFileInBoundedMemory) {
    const RateCase& c = GetParam();
    writeAudio(path("in.wav"), {c.rate, STEREO, WAV16, programSignal(c.frames, STEREO)});
    const pid_t pid = startVambrix({"process", path("in.wav"), path("out.wav"), "-q", "--json"},
                                   path("table.json"));
    ASSERT_GT(pid, 0);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // AddressSanitizer's shadow memory and the freed memory it holds back
    // add to the resident size: the bound holds in the plain build.
    if (!vambrix::testing::SANITIZED_BUILD) {
        EXPECT_LT(usage.ru_maxrss, LARGEST_RESIDENT_KIB);
    }
    const AudioData output = readAudio(path("out.wav"));
    EXPECT_EQ(output.sampleRate, c.rate);
    EXPECT_EQ(output.frames(), c.frames);
    // Loudness weighting means nothing below 8 kHz: no figures there.
    const std::string table = readText(path("table.json"));
    const bool measurable = c.rate >= 8000;
    EXPECT_EQ(table.find("\"integrated_lufs\": null") == std::string::npos, measurable) << table;
}

INSTANTIATE_TEST_SUITE_P(Untrusted, RateMemoryTest, ::testing::ValuesIn(RATE_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------
// A signal that stops a render leaves no temporary file, and what a killed
// run left behind goes at the next run for the same output.

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(1);
constexpr auto LONGEST_WAIT = std::chrono::seconds(20);
constexpr int64_t LONG_INPUT_FRAMES = 90 * ENGINE_RATE;

bool holdsTemporary(const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (name.ends_with(".part")) return true;
    return false;
}

class SignalTest : public RendererTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalTest, StoppedRenderLeavesNoTemporaryFile) {
    const int signalNumber = GetParam();
    writeAudio(path("in.wav"),
               {ENGINE_RATE, STEREO, WAV16, programSignal(LONG_INPUT_FRAMES, STEREO)});
    std::filesystem::create_directory(path("out"));
    const pid_t pid = startVambrix({"process", path("in.wav"), path("out/o.wav"), "-q"});
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + LONGEST_WAIT;
    while (!holdsTemporary(folderEntries("out")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(POLL_INTERVAL);
    kill(pid, signalNumber);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the render ended before the signal came";
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    EXPECT_TRUE(folderEntries("out").empty());
}

INSTANTIATE_TEST_SUITE_P(Untrusted, SignalTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGUSR1),
                         [](const auto& param) { return std::string(sigabbrev_np(param.param)); });

// The process id of a process that has ended.
pid_t endedProcess() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST_F(RendererTest, StaleTemporaryOfAKilledRunIsRemovedByTheNext) {
    writeAudio(path("in.wav"), {ENGINE_RATE, STEREO, WAV16, programSignal(ENGINE_RATE, STEREO)});
    const std::string stale = ".out.wav.vambrix-" + std::to_string(endedProcess()) + "-1.part";
    // Another run still writing this output, and a temporary of another output.
    const std::string running = ".out.wav.vambrix-" + std::to_string(getpid()) + "-1.part";
    const std::string other = ".other.wav.vambrix-" + std::to_string(endedProcess()) + "-1.part";
    for (const std::string& name : {stale, running, other}) writeText(path(name), "audio");

    const RunResult run = runVambrix({"process", path("in.wav"), path("out.wav"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const std::vector<std::string> expected = {other, running, "in.wav", "out.wav"};
    EXPECT_EQ(folderEntries(), expected);
}

}  // namespace
}  // namespace vambrix::tools::test
