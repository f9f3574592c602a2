/*
 * Runs the built program's stream command as a child process, with pipes in place of its three
 * standard streams, and lets a test feed it, signal it and collect what it prints. Writing and
 * waiting both drain the child's outputs into the same two strings, so that neither side stays
 * blocked on a full pipe. A descriptor of -1 marks a stream that is closed, and a pid of -1 a
 * child that has been reaped. runStream does the whole exchange in one call.
 */
#include "stream_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace vambrix::tools::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t READ_PIECE = 65536;

// Close-on-exec keeps the raw pipe ends out of the program. If the child kept a copy of in[1], it
// would hold its own input open and never see its end.
void makePipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
}

// Appends what the descriptor has; false at its end.
bool drain(int fd, std::string& into) {
    char buffer[READ_PIECE];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) into.append(buffer, static_cast<size_t>(got));
    return got > 0 || (got < 0 && errno == EINTR);
}

}  // namespace

StreamProcess::StreamProcess(const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    makePipe(in);
    makePipe(out);
    makePipe(err);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        std::vector<char*> argv;
        std::string program = VAMBRIX_BINARY, command = "stream";
        argv.push_back(program.data());
        argv.push_back(command.data());
        std::vector<std::string> copies = args;
        for (std::string& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // _exit skips the exit handlers and stream buffers copied from the test process; 127 is
        // what shells report for a command that cannot be run.
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    ::signal(SIGPIPE, SIG_IGN);  // the test writes into a child that may have gone
}

StreamProcess::~StreamProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_})
        if (fd >= 0) ::close(fd);
}

void StreamProcess::write(const void* data, size_t bytes) {
    const auto* at = static_cast<const char*>(data);
    while (bytes > 0 && in_ >= 0) {
        // poll ignores negative descriptors, so an output that has ended can stay in the array.
        pollfd fds[3] = {{in_, POLLOUT, 0}, {out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(fds, 3, 1000) <= 0) continue;
        // Keep reading its outputs, so that the child never blocks on them.
        if (fds[1].revents != 0 && out_ >= 0 && !drain(out_, output_)) out_ = (::close(out_), -1);
        if (fds[2].revents != 0 && err_ >= 0 && !drain(err_, error_)) err_ = (::close(err_), -1);
        if ((fds[0].revents & POLLOUT) == 0) {
            if (fds[0].revents != 0) return;  // the child closed its input
            continue;
        }
        // On Linux a pipe that polls writable takes 4096 bytes without blocking. A larger write
        // could block while the child itself waits for its output to be read.
        const ssize_t put = ::write(in_, at, std::min<size_t>(bytes, 4096));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return;
        at += put;
        bytes -= static_cast<size_t>(put);
    }
}

void StreamProcess::closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

// Makes at most one poll round despite the loop, so the callers below loop on their own deadline.
bool StreamProcess::pump(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while ((out_ >= 0 || err_ >= 0) && Clock::now() < end) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // A remainder under one millisecond rounds down to 0, which would make poll return at once
        // and the caller spin.
        if (poll(fds, 2, static_cast<int>(std::max<int64_t>(left.count(), 1))) <= 0) break;
        if (fds[0].revents != 0 && out_ >= 0 && !drain(out_, output_)) out_ = (::close(out_), -1);
        if (fds[1].revents != 0 && err_ >= 0 && !drain(err_, error_)) err_ = (::close(err_), -1);
        return true;
    }
    return out_ >= 0 || err_ >= 0;
}

const std::string& StreamProcess::readOutputUntil(size_t bytes, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (output_.size() < bytes && out_ >= 0 && Clock::now() < end)
        pump(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
    return output_;
}

void StreamProcess::signal(int signal) { kill(pid_, signal); }

void StreamProcess::closeOutput() {
    if (out_ >= 0) ::close(out_);
    out_ = -1;
}

// Drains until both outputs end, since a child stuck on a full pipe cannot exit, then asks every 5
// ms, as waitpid has no time limit. Gives the exit code, or -1 for a child ended by a signal or
// still running at the limit.
int StreamProcess::wait(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while ((out_ >= 0 || err_ >= 0) && Clock::now() < end)
        pump(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
    int status = 0;
    while (Clock::now() < end) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;  // the destructor kills it
}

StreamRun runStream(const std::string& input, const std::vector<std::string>& args) {
    StreamProcess stream(args);
    stream.write(input);
    StreamRun run;
    run.exitCode = stream.finish();
    run.output = stream.output();
    run.errorText = stream.errorText();
    return run;
}

}  // namespace vambrix::tools::test
