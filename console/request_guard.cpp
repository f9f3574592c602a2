/*
 * Decides where the console may listen and which requests it accepts. parseListenAddress() turns
 * the option's text into a numeric address and port, which later settle the names a Host header
 * may carry and whether reading needs the token. checkRequest() applies its tests in a fixed order
 * and returns the first refusal, or an empty one when none applies. Host and Origin are split by
 * the same helper, so that both compare as a lower-case name and a port. The functions keep no
 * state between calls.
 */
#include "console/request_guard.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <random>
#include <stdexcept>

namespace vambrix::console {
namespace {

constexpr const char* LOOPBACK = "127.0.0.1";
constexpr int HTTP_PORT = 80;
constexpr int HTTPS_PORT = 443;

// `whole` is the option as given, for the message only. Port 0 is allowed.
int parsePort(std::string_view text, std::string_view whole) {
    int port = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The number must reach the end of the text: "8080x" stops early and is refused, and an empty
    // text fails to parse.
    if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
        throw std::invalid_argument("--console " + std::string(whole) +
                                    ": the port must be a number from 0 to 65535");
    return port;
}

bool isNumericAddress(const std::string& host) {
    // Sized for IPv6, the larger of the two, as the same buffer serves both tries.
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
           inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

bool isWildcard(const std::string& host) { return host == "0.0.0.0" || host == "::"; }

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Splits "name:port", "[v6]:port", "name" or "[v6]" (no port: the scheme's).
bool splitHost(std::string_view text, std::string& name, int& port, int defaultPort) {
    port = defaultPort;
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        name = std::string(text.substr(1, close - 1));
        rest = text.substr(close + 1);
    } else {
        const size_t colon = text.rfind(':');
        // Without a colon the length is npos, and substr() takes the whole text.
        name = std::string(text.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (!rest.empty()) {
        if (rest.front() != ':' || rest.size() < 2) return false;
        rest.remove_prefix(1);
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
        if (error != std::errc() || end != rest.data() + rest.size()) return false;
    }
    name = lower(name);
    return !name.empty();
}

// scheme://host[:port] of an origin.
bool splitOrigin(std::string_view origin, std::string& name, int& port) {
    int defaultPort = 0;
    if (origin.starts_with("http://")) {
        origin.remove_prefix(7);
        defaultPort = HTTP_PORT;
    } else if (origin.starts_with("https://")) {
        origin.remove_prefix(8);
        defaultPort = HTTPS_PORT;
    } else {
        return false;
    }
    // An origin has no path, so even a closing slash is refused.
    if (origin.find('/') != std::string_view::npos) return false;
    return splitHost(origin, name, port, defaultPort);
}

std::string machineName() {
    // The last byte is left out of the size given, so the name ends in a zero even if it was cut
    // short.
    char name[HOST_NAME_MAX + 1] = {};
    // The empty name matches no Host, since splitHost() lets no empty name through.
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return lower(name);
}

// Whether a Host header names this server.
bool namesServer(const GuardConfig& config, const std::string& header) {
    std::string name;
    int port = 0;
    // Tells a missing port from a written one, which the public origins need: a Host without a
    // port matches them whatever their port is.
    constexpr int NO_PORT = -1;
    if (!splitHost(header, name, port, NO_PORT)) return false;
    // Behind a proxy the Host is the public name, with its port or
    // without (the scheme's).
    for (const std::string& origin : config.publicOrigins) {
        std::string publicName;
        int publicPort = 0;
        if (splitOrigin(origin, publicName, publicPort) && name == publicName &&
            (port == NO_PORT || port == publicPort))
            return true;
    }
    // From here on a missing port means 80. A console on 8080 therefore takes "localhost:8080" but
    // not "localhost".
    if (port == NO_PORT) port = HTTP_PORT;
    if (port != config.port) return false;
    const std::string& bound = config.listen.host;
    // "localhost" is tested apart, as isLoopback() knows numeric addresses only.
    if (isLoopback(bound)) return name == "localhost" || isLoopback(name);
    // A numeric address cannot be rebound by a name server; the machine's
    // own name stands for itself.
    if (isWildcard(bound)) return isNumericAddress(name) || name == machineName() ||
                                  name == "localhost";
    return name == lower(bound) || name == machineName();
}

bool sameText(std::string_view a, std::string_view b) {
    // Compared in full whatever the first difference, so that the time
    // taken tells nothing about the token.
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

bool sameOrigin(const GuardConfig& config, const RequestFacts& facts) {
    // A request without an Origin never counts as coming from the console's own page.
    if (facts.origin.empty()) return false;
    for (const std::string& origin : config.publicOrigins)
        if (lower(origin) == lower(facts.origin)) return true;
    std::string originName, hostName;
    int originPort = 0, hostPort = 0;
    return splitOrigin(facts.origin, originName, originPort) &&
           facts.origin.starts_with("http://") &&
           splitHost(facts.host, hostName, hostPort, HTTP_PORT) && originName == hostName &&
           originPort == hostPort;
}

}  // namespace

ListenAddress parseListenAddress(std::string_view text) {
    ListenAddress address;
    address.host = LOOPBACK;
    std::string_view port = text;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find("]:");
        if (close == std::string_view::npos)
            throw std::invalid_argument("--console " + std::string(text) +
                                        ": an IPv6 address is written [ADDRESS]:PORT");
        address.host = std::string(text.substr(1, close - 1));
        port = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        address.host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
        // A colon left in the host means an IPv6 address without brackets, whose last group would
        // otherwise be taken for the port.
        if (address.host.find(':') != std::string::npos)
            throw std::invalid_argument("--console " + std::string(text) +
                                        ": an IPv6 address is written [ADDRESS]:PORT");
    }
    // ":8080" ends here too, as its host is empty.
    if (!isNumericAddress(address.host) && address.host != "localhost")
        throw std::invalid_argument("--console " + std::string(text) + ": " + address.host +
                                    " is not a numeric IPv4 or IPv6 address");
    // Stored as a number, because RequestFront takes numeric addresses only.
    if (address.host == "localhost") address.host = LOOPBACK;
    address.port = parsePort(port, text);
    return address;
}

bool isLoopback(const std::string& host) {
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string newToken() {
    std::random_device device;
    constexpr const char* DIGITS = "0123456789abcdef";
    std::string token;
    // Four words of 32 bits, each written as eight hex digits from the lowest four bits up: 128
    // bits in 32 characters.
    for (int word = 0; word < 4; ++word) {
        uint32_t bits = device();
        for (int i = 0; i < 8; ++i, bits >>= 4) token += DIGITS[bits & 0xf];
    }
    return token;
}

// When false, reading needs no token; checkRequest() still asks for it on each change.
bool tokenOnEveryRequest(const GuardConfig& config) {
    return config.tokenChosen || !isLoopback(config.listen.host);
}

Refusal checkRequest(const GuardConfig& config, const RequestFacts& facts) {
    if (facts.headerCount > MAX_HEADERS)
        return {431, "more than " + std::to_string(MAX_HEADERS) + " header lines"};
    if (!namesServer(config, facts.host))
        return {421, "the Host header '" + facts.host + "' does not name this server"};
    // Everything but GET and HEAD counts as a change, so PUT or DELETE must pass the token test
    // before the method test refuses it.
    const bool change = facts.method != "GET" && facts.method != "HEAD";
    const bool tokenGiven = sameText(facts.token, config.token);
    if ((change || tokenOnEveryRequest(config)) && !tokenGiven)
        return {403, "the console's token is missing or wrong"};
    if (change) {
        if (facts.method != "POST") return {405, "changes are made by POST only"};
        // Sec-Fetch-Site is held against a request only when it is there, as not every client
        // sends it; without it the Origin alone decides.
        if (!sameOrigin(config, facts) ||
            (!facts.secFetchSite.empty() && facts.secFetchSite != "same-origin"))
            return {403, "a change must come from the console's own page"};
    }
    return {};
}

}  // namespace vambrix::console
