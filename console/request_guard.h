// Who may talk to the console: the address it listens on, the Host names
// that name it (anything else may be a page elsewhere reaching it through
// a name it was rebound to), the token, and the origins a change may come
// from.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vambrix::console {

struct ListenAddress {
    std::string host;  // numeric, without brackets
    int port = 0;
};

// "[ADDRESS:]PORT" or "[IPV6]:PORT"; the address is 127.0.0.1 unless given.
// Throws std::invalid_argument with a line saying what is wrong.
ListenAddress parseListenAddress(std::string_view text);

bool isLoopback(const std::string& host);

// A token of 128 random bits as hexadecimal.
std::string newToken();

struct GuardConfig {
    ListenAddress listen;
    int port = 0;  // the port bound (a listen port of 0 takes a free one)
    std::string token;
    // Origins the page is also served under, such as a reverse proxy's
    // "https://console.example.org": their host names pass as Host too.
    std::vector<std::string> publicOrigins;
    // A token the operator chose is asked for on every request, loopback
    // too (other users of the machine reach loopback as well).
    bool tokenChosen = false;
};

struct RequestFacts {
    std::string method;
    std::string host;     // the Host header
    std::string origin;   // the Origin header, "" when absent
    std::string token;    // from the header, the query or the cookie
    std::string secFetchSite;
    size_t headerCount = 0;
};

// The most headers a request may carry.
inline constexpr size_t MAX_HEADERS = 64;

// "" when the request may go on, else the reason it is refused and its
// status code.
struct Refusal {
    int status = 0;
    std::string reason;
};
Refusal checkRequest(const GuardConfig& config, const RequestFacts& facts);

// Whether the token must come with every request (any address but
// loopback, or a token the operator chose) or only with changes.
bool tokenOnEveryRequest(const GuardConfig& config);

}  // namespace vambrix::console
