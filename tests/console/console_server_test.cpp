// The console server's life: it answers while a client stalls, and stop()
// ends every thread and closes every socket, stalled clients and all.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "console/console_server.h"

namespace vambrix::console {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Linux lists one entry for each thread of the process in this folder, so the count covers the
// server's threads and those of the test itself.
size_t threadCount() {
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/task"),
                                             fs::directory_iterator()));
}

// Returns a connected socket that the caller must close, or -1 if nothing accepts on the port; the
// first test below uses that -1 as proof that listening has ended.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request; the whole answer (the server closes after it).
std::string askServer(int port, const std::string& request) {
    const int fd = connectTo(port);
    if (fd < 0) return "";
    // MSG_NOSIGNAL keeps a connection the server has already closed from killing the test with
    // SIGPIPE. The result is not checked, because a request that failed to go out shows up as a
    // missing answer.
    [[maybe_unused]] const ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        // The three seconds apply to each wait, not to the whole answer. On a timeout, what has
        // arrived so far is returned.
        if (::poll(&entry, 1, 3000) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer;
}

class ConsoleServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time off each other's settings
        // file.
        settings_ = fs::temp_directory_path() / ("vambrix-server-" + std::to_string(::getpid()) + ".in");
        store_ = std::make_unique<SettingsStore>(settings_.string(), "");
    }
    void TearDown() override { fs::remove(settings_); }

    std::unique_ptr<ConsoleServer> start() {
        ConsoleConfig config;
        // Port 0 lets the system pick a free one, so the tests do not collide with other programs;
        // port() then tells which it is.
        config.listen = {"127.0.0.1", 0};
        // The first feed's "running" value is what the test looks for in the answer to /api/live.
        ConsoleFeeds feeds{[] { return nlohmann::json{{"running", true}}; },
                           [] { return nlohmann::json::object(); }};
        ConsoleHooks hooks{[](std::string_view) { return SettingsReport{}; },
                           [] { return std::vector<PresetChoice>{}; }};
        return std::make_unique<ConsoleServer>(config, feeds, hooks, *store_);
    }

    fs::path settings_;
    // The server is given a reference to the store. The tests hold their servers in local
    // variables, which are gone before the fixture's members are destroyed.
    std::unique_ptr<SettingsStore> store_;
};

TEST_F(ConsoleServerTest, AnswersOthersWhileAClientStallsAndStopsAtOnceLeavingNoThreadOrSocket) {
    const size_t threadsBefore = threadCount();
    std::unique_ptr<ConsoleServer> server = start();
    const int port = server->port();
    ASSERT_GT(port, 0);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";

    // Half a request's head, then nothing.
    const int stalled = connectTo(port);
    ASSERT_GE(stalled, 0);
    // The empty line that ends a request's head is missing, so the server has to go on waiting for
    // the rest.
    const std::string half = "GET /api/live HTTP/1.1\r\n" + host;
    ASSERT_GT(::send(stalled, half.data(), half.size(), MSG_NOSIGNAL), 0);

    const auto asked = Clock::now();
    const std::string answer = askServer(port, "GET /api/live HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("\"running\":true"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Content-Security-Policy: default-src 'none'"), std::string::npos);

    const auto stopping = Clock::now();
    server->stop();
    EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(1)) << "the stalled client held it up";
    // Checked right after stop(), before the server object is destroyed, so stop() itself must
    // have joined the threads.
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_LT(connectTo(port), 0) << "still listening";
    char byte = 0;
    // A result of 0 means the server closed the connection in good order; a reset would give -1.
    EXPECT_EQ(::recv(stalled, &byte, 1, 0), 0) << "the stalled connection is closed";
    ::close(stalled);
    // Destroying a server that has already been stopped must work too and leave the count
    // unchanged.
    server.reset();
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST_F(ConsoleServerTest, ServesThePageAndItsFilesAndNothingElse) {
    std::unique_ptr<ConsoleServer> server = start();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n\r\n";
    struct Case {
        const char* path;
        const char* status;
        // An empty string means that the type is not checked.
        const char* type;
    };
    // The last path would lead back to a file inside the console folder if its dots were resolved;
    // it must give 404 all the same.
    for (const Case& c : {Case{"/", "200", "text/html"}, Case{"/console/console.js", "200", "text/javascript"},
                          Case{"/console/console.css", "200", "text/css"},
                          Case{"/common/plot.js", "200", "text/javascript"},
                          Case{"/console/missing.js", "404", "application/json"},
                          Case{"/../../etc/passwd", "404", ""},
                          Case{"/console/../console/index.html", "404", ""}}) {
        const std::string answer = askServer(server->port(), std::string("GET ") + c.path + " HTTP/1.1\r\n" + host);
        // "HTTP/1.1 " is nine characters long, so the three digits of the status start at index 9.
        EXPECT_EQ(answer.substr(9, 3), c.status) << c.path << "\n" << answer.substr(0, 200);
        if (*c.type) {
            EXPECT_NE(answer.find(std::string("Content-Type: ") + c.type), std::string::npos) << c.path;
        }
    }
}

TEST_F(ConsoleServerTest, ABusyPortIsALineNamingTheAddress) {
    std::unique_ptr<ConsoleServer> first = start();
    ConsoleConfig config;
    config.listen = {"127.0.0.1", first->port()};
    try {
        // The feeds and hooks can stay empty because the constructor is expected to throw when it
        // finds the port taken.
        ConsoleServer second(config, {}, {}, *store_);
        FAIL() << "two servers on one port";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("--console 127.0.0.1:" + std::to_string(first->port())),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace vambrix::console
