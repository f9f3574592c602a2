/*
 * Runs a program as a child with pipes on its three standard streams, in a process group of its
 * own so that its descendants can be signalled and counted with it. Output is gathered only while
 * write, pump or a method that calls pump is running; they wait with poll, so neither side stalls
 * on a full pipe. A descriptor of -1 means closed, and poll skips it. The usual order is write,
 * close the input, then wait for the exit code.
 */
#include "stream_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vambrix::tools::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t READ_PIECE = 65536;

void makePipe(int fds[2]) {
    // Close-on-exec keeps the parent's ends out of the started program, which would otherwise hold
    // its own input open and never see it end. The copies dup2 makes don't carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
}

// Appends what the descriptor has; false at its end.
bool drain(int fd, std::string& into) {
    char buffer[READ_PIECE];
    // One read per call, which blocks if nothing is there, so callers poll first. An interrupted
    // read counts as still open.
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) into.append(buffer, static_cast<size_t>(got));
    return got > 0 || (got < 0 && errno == EINTR);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    // Made before the fork: the child only calls what is safe after one.
    std::vector<std::string> copies = argv;
    std::vector<char*> pointers;
    for (std::string& arg : copies) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    int in[2], out[2], err[2];
    makePipe(in);
    makePipe(out);
    makePipe(err);
    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execv(pointers[0], pointers.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process.
        _exit(127);
    }
    // Parent and child both set the group, so it exists whichever of them runs first.
    setpgid(pid_, pid_);
    // Kept apart from pid_, which wait resets to -1 while descendants may still be in the group.
    group_ = pid_;
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    ::signal(SIGPIPE, SIG_IGN);  // the test writes into a child that may have gone
}

ChildProcess::~ChildProcess() {
    // The whole group, so that what the child started goes with it. Until
    // the child is waited for, its group's number cannot pass to another.
    if (pid_ > 0) {
        kill(-group_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    } else if (group_ > 0 && !processGroupEnded(group_, std::chrono::milliseconds(0))) {
        // Here the child has been waited for but others remain, and a group's number isn't reused
        // while it has members.
        kill(-group_, SIGKILL);
    }
    for (int fd : {in_, out_, err_})
        if (fd >= 0) ::close(fd);
}

void ChildProcess::write(const void* data, size_t bytes) {
    const auto* at = static_cast<const char*>(data);
    while (bytes > 0 && in_ >= 0) {
        pollfd fds[3] = {{in_, POLLOUT, 0}, {out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(fds, 3, 1000) <= 0) continue;
        // Keep reading its outputs, so that the child never blocks on them.
        if (fds[1].revents != 0 && out_ >= 0 && !drain(out_, output_)) out_ = (::close(out_), -1);
        if (fds[2].revents != 0 && err_ >= 0 && !drain(err_, error_)) err_ = (::close(err_), -1);
        if ((fds[0].revents & POLLOUT) == 0) {
            if (fds[0].revents != 0) return;  // the child closed its input
            continue;
        }
        // On Linux, a pipe that polls as writable takes 4096 bytes without blocking; a larger
        // piece could block here while the child waits for its outputs to be read.
        const ssize_t put = ::write(in_, at, std::min<size_t>(bytes, 4096));
        if (put < 0 && errno == EINTR) continue;
        // With SIGPIPE ignored, a child that has gone shows up as an error here, and the rest of
        // the data is dropped.
        if (put < 0) return;
        at += put;
        bytes -= static_cast<size_t>(put);
    }
}

void ChildProcess::closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

// Does at most one round of polling. True means something was handled or an output is still open,
// so callers loop and check their own condition.
bool ChildProcess::pump(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while ((out_ >= 0 || err_ >= 0) && Clock::now() < end) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // At least 1 ms: a remainder of 0.4 ms is cut to 0, and a negative timeout would make poll
        // wait without end.
        if (poll(fds, 2, static_cast<int>(std::max<int64_t>(left.count(), 1))) <= 0) break;
        if (fds[0].revents != 0 && out_ >= 0 && !drain(out_, output_)) out_ = (::close(out_), -1);
        if (fds[1].revents != 0 && err_ >= 0 && !drain(err_, error_)) err_ = (::close(err_), -1);
        return true;
    }
    return out_ >= 0 || err_ >= 0;
}

// The count covers everything gathered since the start, not just new bytes. The result may be
// longer, or shorter if the output ended or time ran out.
const std::string& ChildProcess::readOutputUntil(size_t bytes, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (output_.size() < bytes && out_ >= 0 && Clock::now() < end)
        pump(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
    return output_;
}

void ChildProcess::signal(int signal) {
    // Once wait has reaped the child, pid_ is -1 and nothing is sent.
    if (pid_ > 0) kill(pid_, signal);
}

void ChildProcess::signalGroup(int signal) { kill(-group_, signal); }

// The time is checked after each scan, so a limit of 0 still looks once. Zombies count as ended.
bool processGroupEnded(pid_t group, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        bool running = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            // Entries with no readable stat, such as a process gone since the listing, are passed
            // over.
            if (!std::getline(stat, line)) continue;
            // pid (name) state ppid pgrp ...: the name may hold blanks.
            std::istringstream fields(line.substr(line.rfind(')') + 2));
            char state = 0;
            long parent = 0, processGroup = 0;
            fields >> state >> parent >> processGroup;
            if (processGroup == group && state != 'Z') running = true;
        }
        if (!running) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ChildProcess::closeOutput() {
    if (out_ >= 0) ::close(out_);
    out_ = -1;
}

int ChildProcess::wait(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    // Outputs are drained before the exit is awaited, since a child blocked on a full pipe would
    // never end. One deadline covers both steps.
    while ((out_ >= 0 || err_ >= 0) && Clock::now() < end)
        pump(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
    int status = 0;
    while (Clock::now() < end) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Tells the destructor that there is no child left to kill or reap.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;  // the destructor kills it
}

StreamProcess::StreamProcess(const std::vector<std::string>& args)
    : ChildProcess([&] {
          // execv doesn't search PATH, so the first word must be a path to the program.
          std::vector<std::string> argv = {VAMBRIX_BINARY, "stream"};
          argv.insert(argv.end(), args.begin(), args.end());
          return argv;
      }()) {}

StreamRun runStream(const std::string& input, const std::vector<std::string>& args) {
    StreamProcess stream(args);
    stream.write(input);
    StreamRun run;
    // The exit code comes first, so that the output copied below includes what arrived while the
    // child was finishing.
    run.exitCode = stream.finish();
    run.output = stream.output();
    run.errorText = stream.errorText();
    return run;
}

}  // namespace vambrix::tools::test
