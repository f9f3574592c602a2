// A program as a child process with pipes on its standard input, output
// and error, so that a test can feed it, read what it has written so far,
// close its input or signal it, and wait for it with a time limit. It runs
// in a process group of its own, which is killed when the object goes, so
// that nothing it started is left behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vambrix::tools::test {

class ChildProcess {
public:
    // argv[0] is the program's path.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();  // kills the child's process group if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void write(const void* data, size_t bytes);
    void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }
    void closeInput();
    // The test stops reading: the child's next write fails with EPIPE.
    void closeOutput();

    // Reads standard output until it holds at least `bytes` in all, the
    // child closes it, or the time is up; returns everything read so far.
    const std::string& readOutputUntil(size_t bytes, std::chrono::milliseconds limit);
    // To the child alone, or to its whole process group.
    void signal(int signal);
    void signalGroup(int signal);
    pid_t group() const { return group_; }

    // Reads the rest of both outputs and waits for the exit; -1 if the
    // child was still running after `limit` (then killed) or did not exit
    // normally.
    int wait(std::chrono::milliseconds limit);
    // The same after closing the input.
    int finish(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        closeInput();
        return wait(limit);
    }

    const std::string& output() const { return output_; }
    const std::string& errorText() const { return error_; }

private:
    // Reads from both outputs for at most `limit`; false once both closed.
    bool pump(std::chrono::milliseconds limit);

    pid_t pid_ = -1;    // until the child has been waited for
    pid_t group_ = -1;  // the child's process group
    int in_ = -1, out_ = -1, err_ = -1;
    std::string output_, error_;
};

// True once no process of the group runs any more (zombies not counted),
// within the limit.
bool processGroupEnded(pid_t group, std::chrono::milliseconds limit);

// `vambrix stream ARGS`.
class StreamProcess : public ChildProcess {
public:
    explicit StreamProcess(const std::vector<std::string>& args);
};

// Runs the stream on `input` at once, as `cat IN | vambrix stream ARGS`.
struct StreamRun {
    int exitCode = -1;
    std::string output;
    std::string errorText;
};
StreamRun runStream(const std::string& input, const std::vector<std::string>& args = {});

}  // namespace vambrix::tools::test
