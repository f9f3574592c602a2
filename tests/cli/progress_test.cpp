// End to end: the progress bar, drawn only on a terminal. The program runs
// on a pseudo-terminal, which is its standard output and standard error.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pty.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include "renderer_fixture.h"

namespace vambrix::tools::test {
namespace {

constexpr int RATE = 44100;
constexpr int STEREO = 2;
constexpr size_t READ_CHUNK = 4096;
constexpr int EXEC_FAILED = 127;

struct TerminalRun {
    int exitCode = -1;
    std::string text;  // all the terminal showed
    std::string noTerminal;  // why no pseudo-terminal could be had, if none
};

TerminalRun runOnTerminal(const std::vector<std::string>& args) {
    std::vector<std::string> words = {VAMBRIX_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(EXEC_FAILED);
    }
    TerminalRun run;
    if (child < 0) {
        run.noTerminal = std::string("no pseudo-terminal on this machine (forkpty: ") +
                         std::strerror(errno) + "; is /dev/pts mounted?)";
        return run;
    }
    char chunk[READ_CHUNK];
    for (;;) {
        const ssize_t got = read(terminal, chunk, sizeof chunk);
        if (got > 0) run.text.append(chunk, static_cast<size_t>(got));
        else if (got < 0 && errno == EINTR) continue;
        else break;  // EIO once the program has closed the terminal
    }
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (WIFSIGNALED(status)) run.text += "\n(ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    return run;
}

struct ProgressCase {
    const char* name;
    std::vector<std::string> options;
    bool barDrawn;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

const ProgressCase PROGRESS_CASES[] = {
    {"Default", {}, true},
    {"WithoutPreroll", {"--preroll", "0"}, true},
    {"Quiet", {"-q"}, false},
};

class ProgressTest : public RendererTest, public ::testing::WithParamInterface<ProgressCase> {};

// The bar names the file, then is cleared, so the table after it starts
// on a clean line.
TEST_P(ProgressTest, BarOnATerminalUnlessQuiet) {
    const ProgressCase& c = GetParam();
    writeAudio(path("in.wav"),
               {RATE, STEREO, SF_FORMAT_WAV | SF_FORMAT_PCM_16, programSignal(RATE, STEREO)});
    std::vector<std::string> args = {"process", path("in.wav"), path("out.wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const TerminalRun run = runOnTerminal(args);
    if (!run.noTerminal.empty()) GTEST_SKIP() << run.noTerminal;
    ASSERT_NE(run.exitCode, EXEC_FAILED) << "could not start " << VAMBRIX_BINARY;
    ASSERT_EQ(run.exitCode, 0) << run.text;
    const size_t bar = run.text.find("\rin.wav [");
    EXPECT_EQ(bar != std::string::npos, c.barDrawn) << run.text;
    if (c.barDrawn) {
        EXPECT_NE(run.text.find("x real time", bar), std::string::npos) << run.text;
        EXPECT_NE(run.text.find("\r\033[K", bar), std::string::npos) << "the bar is not cleared";
    }
}

INSTANTIATE_TEST_SUITE_P(Progress, ProgressTest, ::testing::ValuesIn(PROGRESS_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vambrix::tools::test
