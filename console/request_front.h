// The console's listening socket and connections, in front of the HTTP
// library: it reads each request's head itself, within a time limit and
// bounds on its size and header lines (which the library leaves open),
// refuses a body of unstated length, and hands the rest to the library's
// request handling. One request per connection; a bounded number of
// connections at once, each on a thread of its own, so that a client that
// stalls holds up only its own connection, and only for a while.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace vambrix::console {

inline constexpr size_t MAX_HEAD_BYTES = 16 * 1024;
inline constexpr size_t MAX_HEAD_LINES = 64;
inline constexpr size_t MAX_CONNECTIONS = 32;
// The head must arrive within this; the whole exchange ends within twice.
inline constexpr auto HEAD_TIME_LIMIT = std::chrono::seconds(5);

// The library's server with its request handling opened to the front.
class FrontedServer : public httplib::Server {
public:
    bool serve(httplib::Stream& stream, const std::string& remoteAddress, int remotePort);
};

class RequestFront {
public:
    // Binds host:port (port 0: a free one); throws std::runtime_error.
    // Connections wait in the socket's queue until start().
    RequestFront(FrontedServer& server, const std::string& host, int port);
    ~RequestFront();
    RequestFront(const RequestFront&) = delete;
    RequestFront& operator=(const RequestFront&) = delete;

    int port() const { return port_; }

    // Starts taking connections, on a thread of its own.
    void start();

    // Closes the socket, cuts every open connection short and joins
    // every thread.
    void stop();

private:
    struct Connection {
        int fd;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    void serveConnection(Connection& connection);
    void reapDone();

    FrontedServer& server_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptThread_;
    std::mutex mutex_;
    std::list<Connection> connections_;
    std::atomic<bool> stopping_{false};
};

}  // namespace vambrix::console
