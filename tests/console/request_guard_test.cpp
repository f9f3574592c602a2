// Who may talk to the console: the address it is told to listen on, the
// Host names that name it, the token and the origin of a change.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "console/request_guard.h"

namespace vambrix::console {
namespace {

// A port alone means loopback, and "localhost" comes back as the numeric 127.0.0.1. The brackets
// round an IPv6 address are taken off, so "[::1]:9000" gives host "::1" and port 9000.
TEST(ListenAddress, TakesAPortAloneAnAddressAndPortOrAnIpv6AddressInBrackets) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    };
    for (const Case& c : {Case{"8080", "127.0.0.1", 8080}, Case{"0", "127.0.0.1", 0},
                          Case{"192.0.2.7:80", "192.0.2.7", 80}, Case{"[::1]:9000", "::1", 9000},
                          Case{"0.0.0.0:8080", "0.0.0.0", 8080}, Case{"localhost:81", "127.0.0.1", 81}}) {
        const ListenAddress address = parseListenAddress(c.text);
        EXPECT_EQ(address.host, c.host) << c.text;
        EXPECT_EQ(address.port, c.port) << c.text;
    }
}

// Each text must make the parser throw std::invalid_argument, with the fragment in says somewhere
// in its message. 65536 is one above the highest port. "::1:80" is refused because without
// brackets it could be an address and a port or just a longer address.
TEST(ListenAddress, RefusesWhatIsNoNumericAddressOrPortWithALineSayingWhy) {
    struct Case {
        const char* text;
        const char* says;
    };
    for (const Case& c : {Case{"", "port"}, Case{"80a", "port"}, Case{"65536", "port"},
                          Case{"-1", "port"}, Case{"example.org:80", "not a numeric"},
                          Case{"::1:80", "[ADDRESS]:PORT"}, Case{"[example.org]:80", "not a numeric"}, Case{"[::1]80", "[ADDRESS]:PORT"},
                          Case{"127.0.0.1:", "port"}}) {
        try {
            parseListenAddress(c.text);
            // Reports the failure and goes on, so one text wrongly taken does not hide the cases
            // after it.
            ADD_FAILURE() << c.text << " was taken";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
                << c.text << ": " << error.what();
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
        }
    }
}

// Sets the port both in the listen address and on its own, and the two must agree for these tests.
// The token is the literal that the tests repeat as the right one. tokenChosen and publicOrigins
// keep their defaults, and the tests about them set them afterwards.
GuardConfig configOn(const char* host, int port) {
    GuardConfig config;
    config.listen = {host, port};
    config.port = port;
    config.token = "0123456789abcdef0123456789abcdef";
    return config;
}

// An empty token stands for a request that brings none. The origin, fetch site and header count
// stay at their defaults, so a test alters just the fact it is about.
RequestFacts get(const char* host, const char* token = "") {
    RequestFacts facts;
    facts.method = "GET";
    facts.host = host;
    facts.token = token;
    return facts;
}

RequestFacts post(const char* host, const char* origin, const char* token) {
    RequestFacts facts = get(host, token);
    facts.method = "POST";
    facts.origin = origin;
    return facts;
}

TEST(RequestGuard, OnLoopbackOnlyItsOwnNamesPassAndChangesNeedTheTokenAndTheSameOrigin) {
    const GuardConfig config = configOn("127.0.0.1", 8080);
    const char* token = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* what;
        RequestFacts facts;
        int status;
    };
    // An origin is compared as a whole, scheme, host and port: https on the same address and port
    // is still another origin. A beginning of the right token counts as no token.
    const Case cases[] = {
        {"a page load by address", get("127.0.0.1:8080"), 0},
        {"a page load by name", get("localhost:8080"), 0},
        {"upper case", get("LOCALHOST:8080"), 0},
        {"a name rebound to loopback", get("attacker.example:8080"), 421},
        {"another port", get("127.0.0.1:8081"), 421},
        {"no port (80)", get("127.0.0.1"), 421},
        {"no Host", get(""), 421},
        {"a change from the page", post("127.0.0.1:8080", "http://127.0.0.1:8080", token), 0},
        {"a change without the token", post("127.0.0.1:8080", "http://127.0.0.1:8080", ""), 403},
        {"a change with half the token", post("127.0.0.1:8080", "http://127.0.0.1:8080", "0123456789abcdef"), 403},
        {"a change from another origin", post("127.0.0.1:8080", "http://evil.example", token), 403},
        {"a change from another port", post("127.0.0.1:8080", "http://127.0.0.1:9999", token), 403},
        {"a change from https on the same name", post("127.0.0.1:8080", "https://127.0.0.1:8080", token), 403},
        {"a change with no origin", post("127.0.0.1:8080", "", token), 403},
        {"a change from a null origin", post("127.0.0.1:8080", "null", token), 403},
    };
    for (const Case& c : cases) EXPECT_EQ(checkRequest(config, c.facts).status, c.status) << c.what;

    // Token and origin are both right here, so the 405 comes from the method alone.
    RequestFacts put = post("127.0.0.1:8080", "http://127.0.0.1:8080", token);
    put.method = "PUT";
    EXPECT_EQ(checkRequest(config, put).status, 405);
    RequestFacts crossSite = post("127.0.0.1:8080", "http://127.0.0.1:8080", token);
    // Even with the right token and a matching origin, a browser's word that the request came from
    // another site is enough to refuse it.
    crossSite.secFetchSite = "cross-site";
    EXPECT_EQ(checkRequest(config, crossSite).status, 403);
    RequestFacts crowded = get("127.0.0.1:8080");
    // One header above the limit. The same request with its default count passes in the table
    // above, so the count alone gives the 431.
    crowded.headerCount = MAX_HEADERS + 1;
    EXPECT_EQ(checkRequest(config, crowded).status, 431);
}

TEST(RequestGuard, BeyondLoopbackEveryRequestNeedsTheToken) {
    const char* token = "0123456789abcdef0123456789abcdef";
    const GuardConfig config = configOn("192.0.2.7", 8080);
    EXPECT_TRUE(tokenOnEveryRequest(config));
    EXPECT_FALSE(tokenOnEveryRequest(configOn("127.0.0.1", 8080)));
    EXPECT_FALSE(tokenOnEveryRequest(configOn("::1", 8080)));
    GuardConfig chosen = configOn("127.0.0.1", 8080);
    // Address and port are the same as in the line that expects false; with this flag alone, a
    // plain page load turns from 0 into 403.
    chosen.tokenChosen = true;
    EXPECT_TRUE(tokenOnEveryRequest(chosen)) << "a token the operator gave counts on loopback too";
    EXPECT_EQ(checkRequest(chosen, get("127.0.0.1:8080")).status, 403);
    EXPECT_EQ(checkRequest(chosen, get("127.0.0.1:8080", token)).status, 0);
    EXPECT_EQ(checkRequest(config, get("192.0.2.7:8080")).status, 403);
    EXPECT_EQ(checkRequest(config, get("192.0.2.7:8080", "wrong")).status, 403);
    EXPECT_EQ(checkRequest(config, get("192.0.2.7:8080", token)).status, 0);
    // The right token does not make up for a Host that names some other server: the answer is 421,
    // not 0.
    EXPECT_EQ(checkRequest(config, get("other.example:8080", token)).status, 421);

    // Listening on every address: numeric addresses name it, names do not
    // (but the machine's own).
    const GuardConfig every = configOn("0.0.0.0", 8080);
    EXPECT_EQ(checkRequest(every, get("198.51.100.3:8080", token)).status, 0);
    EXPECT_EQ(checkRequest(every, get("[2001:db8::1]:8080", token)).status, 0);
    // The token is right, so the name alone causes the 421. The numeric address below it passes
    // the Host check and fails with 403 for want of a token.
    EXPECT_EQ(checkRequest(every, get("rebound.example:8080", token)).status, 421);
    EXPECT_EQ(checkRequest(every, get("198.51.100.3:8080")).status, 403);
}

// The server still listens on loopback port 8080; the public origin adds a further accepted Host.
// An https origin without a port means 443, so the bare name and the name with :443 both pass,
// while :8443 gives 421.
TEST(RequestGuard, APublicOriginOfAReverseProxyNamesTheServerToo) {
    const char* token = "0123456789abcdef0123456789abcdef";
    GuardConfig config = configOn("127.0.0.1", 8080);
    config.publicOrigins = {"https://console.example.org"};
    EXPECT_EQ(checkRequest(config, get("console.example.org")).status, 0);
    EXPECT_EQ(checkRequest(config, get("console.example.org:443")).status, 0);
    EXPECT_EQ(checkRequest(config, get("console.example.org:8443")).status, 421);
    // The origin need not match the Host of the same request: a proxy may pass on its own loopback
    // Host while the browser sends the public origin.
    EXPECT_EQ(checkRequest(config, post("127.0.0.1:8080", "https://console.example.org", token)).status, 0);
    EXPECT_EQ(checkRequest(config, post("127.0.0.1:8080", "https://other.example.org", token)).status, 403);
}

// 32 hex digits of 4 bits each make the 128 bits, in lower case. Two equal tokens in a row would
// mean the generator repeats itself.
TEST(RequestGuard, NewTokensAre128BitsOfHexAndDiffer) {
    const std::string a = newToken(), b = newToken();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vambrix::console
