// End to end: standard input and output as the renderer's files, in a
// pipeline through a real ffmpeg; and a render that an edit of its
// settings file cannot change halfway.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "renderer_fixture.h"

extern char** environ;

namespace vambrix::tools::test {
namespace {

constexpr int RATE = 44100;
constexpr int STEREO = 2;
constexpr int WAV16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int64_t FRAMES = 6 * RATE;

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Runs a pipeline in bash with pipefail, bounded in time; returns its exit code.
int runPipeline(const std::string& pipeline) {
    const std::string command = "bash -c " + quoted("set -o pipefail; " + pipeline);
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string vambrix() { return "timeout 60 " + quoted(VAMBRIX_BINARY); }
const std::string FFMPEG = "timeout 60 ffmpeg -nostdin -loglevel error";

class PipeTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        writeAudio(path("in.wav"), {RATE, STEREO, WAV16, programSignal(FRAMES, STEREO)});
    }
};

// ffmpeg | vambrix process - - | ffmpeg gives what a render of the file
// gives, sample for sample; the notes and the table go to standard error.
TEST_F(PipeTest, FfmpegPipesInAndOutOfARender) {
    ASSERT_EQ(runVambrix({"process", path("in.wav"), path("direct.wav"), "-q"}).exitCode, 0);
    const int exitCode = runPipeline(
        FFMPEG + " -i " + quoted(path("in.wav")) + " -f wav - | " + vambrix() +
        " process - - 2>" + quoted(path("notes.txt")) + " | " + FFMPEG + " -f wav -i - " +
        quoted(path("piped.wav")));
    ASSERT_EQ(exitCode, 0) << readText(path("notes.txt"));
    const AudioData piped = readAudio(path("piped.wav"));
    EXPECT_EQ(piped.frames(), FRAMES);
    EXPECT_EQ(piped.samples, readAudio(path("direct.wav")).samples);
    const std::string notes = readText(path("notes.txt"));
    EXPECT_NE(notes.find("- -> -"), std::string::npos) << notes;
    EXPECT_NE(notes.find("LUFS"), std::string::npos) << notes;
    for (const std::string& name : folderEntries())
        EXPECT_FALSE(name.ends_with(".part")) << name;
}

// Any format libsndfile writes goes to standard output with --format.
struct StreamFormatCase {
    const char* name;
    const char* format;
    const char* ffmpegCodec;
};

void PrintTo(const StreamFormatCase& c, std::ostream* os) { *os << c.name; }

const StreamFormatCase STREAM_FORMAT_CASES[] = {
    {"Flac", "flac", "flac"},
    {"Mp3", "mp3", "mp3"},
    {"Opus", "opus", "opus"},
};

class StreamFormatTest : public PipeTest, public ::testing::WithParamInterface<StreamFormatCase> {};

TEST_P(StreamFormatTest, FormatGoesToStandardOutput) {
    const StreamFormatCase& c = GetParam();
    ASSERT_EQ(runPipeline(vambrix() + " process " + quoted(path("in.wav")) + " - -q --format " +
                          c.format + " | cat >" + quoted(path("out.bin"))),
              0);
    ASSERT_EQ(runPipeline("timeout 60 ffprobe -v error -show_entries stream=codec_name -of "
                          "csv=p=0 " +
                          quoted(path("out.bin")) + " >" + quoted(path("codec.txt"))),
              0);
    EXPECT_EQ(readText(path("codec.txt")), std::string(c.ffmpegCodec) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Pipes, StreamFormatTest, ::testing::ValuesIn(STREAM_FORMAT_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// libsndfile cannot read FLAC from a pipe: one line says so, nothing is left.
TEST_F(PipeTest, StreamThatCannotBeReadIsOneErrorLine) {
    ASSERT_EQ(runVambrix({"process", path("in.wav"), path("in.flac"), "-q"}).exitCode, 0);
    const int exitCode = runPipeline("cat " + quoted(path("in.flac")) + " | " + vambrix() +
                                     " process - " + quoted(path("out.wav")) + " -q 2>" +
                                     quoted(path("error.txt")));
    EXPECT_EQ(exitCode, 1);
    const std::string error = readText(path("error.txt"));
    EXPECT_EQ(error.rfind("vambrix: error: -: ", 0), 0u) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_FALSE(std::filesystem::exists(path("out.wav")));
}

// Standard output is staged in the temporary folder: when the file there
// cannot grow (a full disk; here a limit on the size of files the program
// writes), the one line names the temporary file's folder, not "-".
TEST_F(PipeTest, AFailedWriteToStandardOutputsTemporaryFileNamesItsFolder) {
    const int exitCode = runPipeline(
        "(ulimit -f 64; trap '' XFSZ; TMPDIR=" + quoted(path("")) + " exec " + vambrix() +
        " process " + quoted(path("in.wav")) + " - -q 2>" + quoted(path("error.txt")) +
        ") | cat >/dev/null");
    EXPECT_EQ(exitCode, 1);
    const std::string error = readText(path("error.txt"));
    EXPECT_EQ(error.rfind("vambrix: error: the temporary file of standard output in " + path(""), 0), 0u)
        << error;
    EXPECT_NE(error.find("write failed"), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

// The program with its standard input on a pipe the test writes.
struct PipedRender {
    pid_t pid = -1;
    int input = -1;
};

PipedRender startWithInputPipe(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::vector<std::string> argv = {VAMBRIX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    PipedRender render;
    if (posix_spawn(&render.pid, VAMBRIX_BINARY, &actions, nullptr, pointers.data(), environ) == 0)
        render.input = fds[1];
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    return render;
}

bool writeAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(2);
constexpr auto LONGEST_WAIT = std::chrono::seconds(20);

// Feeds the input in two parts and calls `between` once the render has
// opened its output (after the pre-roll, which the first part holds),
// before the second part.
int renderFedInTwo(const std::string& input, const std::vector<std::string>& args,
                   const std::string& outputFolder, const std::function<void()>& between) {
    const std::string bytes = readText(input);
    PipedRender render = startWithInputPipe(args);
    if (render.pid < 0) return -1;
    const size_t firstPart = bytes.size() * 3 / 4;
    writeAll(render.input, bytes.substr(0, firstPart));
    const auto deadline = std::chrono::steady_clock::now() + LONGEST_WAIT;
    const auto opened = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(outputFolder))
            if (entry.path().filename().string().ends_with(".part")) return true;
        return false;
    };
    while (!opened() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(POLL_INTERVAL);
    if (!opened()) ADD_FAILURE() << "the render never opened its output";
    between();
    writeAll(render.input, bytes.substr(firstPart));
    close(render.input);
    int status = 0;
    waitpid(render.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The settings are those of the render's start, whatever becomes of the
// file; --live-settings follows the file as the plug-ins do.
TEST_F(PipeTest, SettingsFileEditedMidRenderChangesNothingUnlessLive) {
    const std::string settings = path("settings.in");
    writeText(settings, readText(defaultPresetPath()));
    std::filesystem::create_directory(path("out"));
    const auto render = [&](const std::string& output, std::vector<std::string> more) {
        std::vector<std::string> args = {"process", "-", path("out/" + output), "--settings",
                                         settings, "-q"};
        args.insert(args.end(), more.begin(), more.end());
        return renderFedInTwo(path("in.wav"), args, path("out"), [&] {
            writeText(settings, readText(defaultPresetPath()) + "\nFinalGain = -20\n");
        });
    };
    ASSERT_EQ(render("edited.wav", {}), 0);
    ASSERT_EQ(render("live.wav", {"--live-settings"}), 0);
    writeText(settings, readText(defaultPresetPath()));
    ASSERT_EQ(runVambrix({"process", path("in.wav"), path("out/unedited.wav"), "--settings",
                          settings, "-q"})
                  .exitCode,
              0);
    const std::vector<float> unedited = readAudio(path("out/unedited.wav")).samples;
    EXPECT_EQ(readAudio(path("out/edited.wav")).samples, unedited);
    EXPECT_NE(readAudio(path("out/live.wav")).samples, unedited);
}

}  // namespace
}  // namespace vambrix::tools::test
