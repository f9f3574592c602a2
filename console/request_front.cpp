/*
 * Takes connections on one thread and serves each on another. acceptLoop() polls the listening
 * socket and a wake-up pipe, reaps finished connections and starts serveConnection(), which reads
 * up to the blank line, checks the head and then either sends a refusal or passes a FrontStream to
 * the library. That stream replays what was already read before it turns to the socket.
 * connections_ is shared by the accept thread and stop() under mutex_, and the descriptor of an
 * entry is closed only after its thread has been joined.
 */
#include "console/request_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace vambrix::console {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll() takes a negative timeout as no limit. Past the deadline it is 0,
// which still reports a socket that is ready now.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// Waits for the socket to be ready until the deadline.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, millisecondsLeft(deadline));
        // Also true when the peer has hung up or the socket has an error; the recv() or send()
        // that follows then reports it.
        if (ready > 0) return true;
        // A signal only restarts the wait, with the time left worked out anew, so interruptions do
        // not extend the deadline.
        if (ready == 0 || errno != EINTR) return false;
    }
}

// Gives "" for any other family, which includes the zeroed address left when the socket's name
// cannot be had; portOf() gives 0 for the same.
std::string addressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
    return text;
}

int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

// The connection as the library reads and writes it: first the bytes the
// front has read already, then the socket, never past the deadline.
class FrontStream : public httplib::Stream {
public:
    FrontStream(int fd, std::string prefix, Clock::time_point deadline)
        : fd_(fd), prefix_(std::move(prefix)), deadline_(deadline) {}

    bool is_readable() const override {
        // Bytes still in the prefix count as readable without asking the socket, which may have
        // nothing more to send.
        return offset_ < prefix_.size() || waitFor(fd_, POLLIN, deadline_);
    }
    bool is_writable() const override { return waitFor(fd_, POLLOUT, deadline_); }

    ssize_t read(char* out, size_t size) override {
        // A read ends at the prefix's end even if more was asked for, so it never waits while it
        // has bytes to give. With 10 bytes left and 4096 wanted it returns 10, and the next read
        // goes to the socket.
        if (offset_ < prefix_.size()) {
            const size_t n = std::min(size, prefix_.size() - offset_);
            std::memcpy(out, prefix_.data() + offset_, n);
            offset_ += n;
            return static_cast<ssize_t>(n);
        }
        if (!waitFor(fd_, POLLIN, deadline_)) return -1;
        for (;;) {
            const ssize_t n = ::recv(fd_, out, size, 0);
            if (n < 0 && errno == EINTR) continue;
            // 0 means the peer has closed its side, and is passed on as it is.
            return n;
        }
    }

    // Sends everything or fails: -1 may come after part of the data has gone out, so the caller
    // cannot resume.
    ssize_t write(const char* data, size_t size) override {
        size_t sent = 0;
        while (sent < size) {
            if (!waitFor(fd_, POLLOUT, deadline_)) return -1;
            // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE
            // would by default end the process.
            const ssize_t n = ::send(fd_, data + sent, size - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1;
            sent += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(sent);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        ip = addressText(address);
        port = portOf(address);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        ip = addressText(address);
        port = portOf(address);
    }

    socket_t socket() const override { return fd_; }

private:
    int fd_;
    std::string prefix_;
    size_t offset_ = 0;
    Clock::time_point deadline_;
};

// The reason goes into the JSON as it stands, so it must hold no quotes, backslashes or control
// characters. A failed write is ignored, as the connection ends either way.
void sendRefusal(int fd, int status, std::string_view reason, Clock::time_point deadline) {
    const std::string body = "{\"error\":\"" + std::string(reason) + "\"}";
    const std::string response = "HTTP/1.1 " + std::to_string(status) + " Refused\r\n"
                                 "Content-Type: application/json\r\nConnection: close\r\n"
                                 "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    FrontStream(fd, "", deadline).write(response.data(), response.size());
}

// Only the line is lowered, so `name` must be given in lower case.
bool startsWithName(std::string_view line, std::string_view name) {
    if (line.size() < name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
    return true;
}

// What is wrong with a request's head, or "" (status in `status`).
std::string headFault(std::string_view head, int& status) {
    size_t lines = 0;
    for (size_t start = 0; start < head.size();) {
        const size_t end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, end - start);
        if (line.empty()) break;
        // The one extra line is the request line: with a limit of 64, the 66th line is refused.
        if (++lines > MAX_HEAD_LINES + 1) {
            status = 431;
            return "more than " + std::to_string(MAX_HEAD_LINES) + " header lines";
        }
        if (startsWithName(line, "transfer-encoding:")) {
            status = 411;
            return "a body must state its length";
        }
        // The head passed in ends with a line break, so `end` is found for each line and the step
        // lands on the next line or on the end.
        start = end + 2;
    }
    return "";
}

}  // namespace

bool FrontedServer::serve(httplib::Stream& stream, const std::string& remoteAddress,
                          int remotePort) {
    bool closed = false;
    // The `true` asks the library to close after this request. The callback fills in the peer's
    // address, which the front has already looked up.
    return process_request(stream, true, closed, [&](httplib::Request& request) {
        request.remote_addr = remoteAddress;
        request.remote_port = remotePort;
    });
}

RequestFront::RequestFront(FrontedServer& server, const std::string& host, int port)
    : server_(server) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST keeps this from asking a name server; a host name fails at once.
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        throw std::runtime_error(host + ": not a numeric address");
    listenFd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (listenFd_ >= 0) {
        // Lets a restarted console bind its port while old connections still linger in TIME_WAIT.
        setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // An IPv6 socket takes IPv6 only, whatever the system's default, so "::" does not also
        // open IPv4.
        if (found->ai_family == AF_INET6) setsockopt(listenFd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    const bool bound = listenFd_ >= 0 && ::bind(listenFd_, found->ai_addr, found->ai_addrlen) == 0 &&
                       ::listen(listenFd_, static_cast<int>(MAX_CONNECTIONS)) == 0;
    // Saved before freeaddrinfo() and close() can change it.
    const int cause = errno;
    freeaddrinfo(found);
    if (!bound) {
        if (listenFd_ >= 0) ::close(listenFd_);
        throw std::runtime_error(std::string("cannot listen there: ") + std::strerror(cause));
    }
    // Asks the socket for its port, since with port 0 the system has picked one.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = portOf(address);
    // The destructor does not run when the constructor throws, so the socket is closed by hand
    // here.
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("cannot make the console's wake-up pipe");
    }
}

void RequestFront::start() {
    if (!acceptThread_.joinable()) acceptThread_ = std::thread([this] { acceptLoop(); });
}

RequestFront::~RequestFront() { stop(); }

void RequestFront::stop() {
    // listenFd_ is -1 after the first stop(), so the destructor can call it again without closing
    // descriptors twice.
    if (listenFd_ < 0) return;
    stopping_ = true;
    const char byte = 0;
    // Wakes the poll() in acceptLoop(), which has no timeout. The byte is never read, so the pipe
    // stays readable.
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFds_[1], &byte, 1);
    // Joined first: after this no connection can be added, and the list may be walked below
    // without the lock.
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::lock_guard lock(mutex_);
        // Ends pending reads and writes, so that the joins need not wait for the deadlines of
        // stalled clients.
        for (Connection& connection : connections_) ::shutdown(connection.fd, SHUT_RDWR);
    }
    for (Connection& connection : connections_) {
        connection.thread.join();
        ::close(connection.fd);
    }
    connections_.clear();
    ::close(listenFd_);
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
    listenFd_ = -1;
}

void RequestFront::reapDone() {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->done.load()) {
            // `done` is the thread's last step, so this join is short. Only then is the descriptor
            // closed, as the thread was still using it.
            it->thread.join();
            ::close(it->fd);
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void RequestFront::acceptLoop() {
    for (;;) {
        pollfd entries[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0 && errno != EINTR) return;
        if (stopping_.load() || (entries[1].revents & POLLIN) != 0) return;
        // Also reached after a signal, when both revents are still 0 from their initialisation.
        if ((entries[0].revents & POLLIN) == 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Before the lock, because reapDone() takes the same mutex, and before the count, so that
        // finished connections do not use up the limit. They stay in the list until the next one
        // arrives.
        reapDone();
        std::lock_guard lock(mutex_);
        if (connections_.size() >= MAX_CONNECTIONS) {
            ::close(fd);  // too many at once: this one waits for nothing
            continue;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The thread keeps a reference to its entry; a list does not move its elements when others
        // are added or erased.
        Connection& connection = connections_.emplace_back();
        connection.fd = fd;
        connection.thread = std::thread([this, &connection] { serveConnection(connection); });
    }
}

void RequestFront::serveConnection(Connection& connection) {
    const int fd = connection.fd;
    const Clock::time_point headDeadline = Clock::now() + HEAD_TIME_LIMIT;
    std::string head;
    size_t end = std::string::npos;
    char buffer[4096];
    // The size is checked between reads, so `head` can pass the limit by less than one buffer.
    while (end == std::string::npos && head.size() <= MAX_HEAD_BYTES) {
        if (!waitFor(fd, POLLIN, headDeadline)) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
        // Searched from the start each time, since the blank line may be split between two reads.
        end = head.find("\r\n\r\n");
    }
    // Counted from the start of the connection, not from the end of the head: 5 s for the head, 10
    // s for everything.
    const Clock::time_point deadline = headDeadline + HEAD_TIME_LIMIT;
    int status = 0;
    // The 4 bytes of the blank line count too: an `end` of 16380 makes exactly 16384 and passes,
    // 16381 is refused.
    if (end == std::string::npos || end + 4 > MAX_HEAD_BYTES) {
        if (head.size() > MAX_HEAD_BYTES)
            sendRefusal(fd, 431, "the request's head is over 16 KiB", deadline);
        else if (!head.empty())
            sendRefusal(fd, 408, "the request's head did not come in time", deadline);
    } else if (const std::string fault = headFault(std::string_view(head).substr(0, end + 2), status);
               !fault.empty()) {
        sendRefusal(fd, status, fault, deadline);
    } else {
        // The head moves in whole, with any part of the body that came along, so the library sees
        // the request from its first byte.
        FrontStream stream(fd, std::move(head), deadline);
        std::string ip;
        int port = 0;
        stream.get_remote_ip_and_port(ip, port);
        server_.serve(stream, ip, port);
    }
    // Closed by whoever joins this thread, so that the number is not reused
    // while stop() may still shut it down.
    ::shutdown(fd, SHUT_RDWR);
    // Set last, because reapDone() may join this thread and erase the entry as soon as it sees it.
    connection.done = true;
}

}  // namespace vambrix::console
