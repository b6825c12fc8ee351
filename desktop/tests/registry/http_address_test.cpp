/*
 * Tests the HTTP address rules. Plain http is allowed only to loopback hosts, while https may go
 * anywhere. An address is split into connection host, port, Host header and request target.
 * Redirect locations are resolved against the address that sent them, and the tests check which
 * statuses redirect and whether the body is dropped.
 */
#include "registry/http_address.hpp"

#include <gtest/gtest.h>

namespace lumek {
namespace {

TEST(HttpAddress, PlainHttpOnlyToLoopback) {
    const std::pair<const char*, bool> hosts[] = {
        {"http://127.0.0.1:8080/x", true},  {"http://127.200.3.4/x", true},      {"http://[::1]:80/x", true},
        {"http://localhost/x", true},       {"http://LocalHost.:9/x", true},     {"http://128.0.0.1/x", false},
        {"http://10.0.0.1/x", false},       {"http://[::2]/x", false},           {"http://localhost.example/x", false},
        {"http://127.0.0.1.example/x", false}, {"http://[::ffff:127.0.0.1]/", false},
    };
    for (const auto& [address, loopback] : hosts) EXPECT_EQ(address_has_loopback_host(address), loopback) << address;
}

// Arguments follow the field order of the `HttpTarget` aggregate: address, tls, host, is_name,
// port, host header, request target.
HttpTarget target(const char* address, bool tls, const char* host, bool is_name, const char* port,
                  const char* host_header, const char* request_target) {
    return HttpTarget{address, tls, host, is_name, port, host_header, request_target};
}

// Default ports (443, 80) are filled in but left out of the Host header. IPv6 brackets are
// stripped for the host but kept in the header, the fragment is dropped, and an empty port after
// ":" counts as the default.
TEST(HttpAddress, TakesAnAddressApartForTheConnectionAndTheRequestLine) {
    const HttpTarget cases[] = {
        target("https://registry.example/verify/ab", true, "registry.example", true, "443", "registry.example",
               "/verify/ab"),
        target("https://registry.example:8443", true, "registry.example", true, "8443", "registry.example:8443", "/"),
        target("http://127.0.0.1:47180/match?x=1#part", false, "127.0.0.1", false, "47180", "127.0.0.1:47180",
               "/match?x=1"),
        target("http://[::1]/a%20b", false, "::1", false, "80", "[::1]", "/a%20b"),
        target("https://[2001:db8::1]:9/", true, "2001:db8::1", false, "9", "[2001:db8::1]:9", "/"),
        target("http://localhost:/x", false, "localhost", true, "80", "localhost", "/x"),
    };
    for (const HttpTarget& expected : cases) {
        SCOPED_TRACE(expected.address);
        const auto parsed = parse_http_target(expected.address);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, expected);
    }
}

// Refused: no scheme, schemes other than http and https, plain http to a non-loopback host, and
// https with an empty host or no "//".
TEST(HttpAddress, RefusesWhatCannotOrMayNotBeReached) {
    for (const char* address : {"", "not an address", "/verify/ab", "ftp://127.0.0.1/x", "ws://127.0.0.1/x",
                                "http://registry.example/x", "http://10.0.0.1/x", "http://127.0.0.1.example/x",
                                "https:///x", "https:x", "mailto:someone@example"}) {
        EXPECT_FALSE(parse_http_target(address)) << address;
    }
}

TEST(HttpAddress, RedirectsResolveAgainstTheAddressThatSentThem) {
    const auto from = parse_http_target("http://127.0.0.1:9/verify/aa?q=1");
    ASSERT_TRUE(from);
    // The location may be an absolute path, a relative segment (replacing "aa"), a query alone
    // (keeping the path), scheme-relative (keeping http), or absolute. Fragments are dropped.
    const std::pair<const char*, const char*> followed[] = {
        {"/hop", "http://127.0.0.1:9/hop"},
        {"next", "http://127.0.0.1:9/verify/next"},
        {"?r=2", "http://127.0.0.1:9/verify/aa?r=2"},
        {"//localhost:7/x#frag", "http://localhost:7/x"},
        {"https://registry.example/y", "https://registry.example/y"},
    };
    for (const auto& [location, address] : followed) {
        SCOPED_TRACE(location);
        const auto next = redirect_target(*from, location);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->address, address);
    }
    // Redirects obey the same reachability rules as a first address, and a malformed location
    // gives no target.
    for (const char* location : {"ftp://127.0.0.1/file", "http://registry.lumek.invalid/verify/z", "http://[bad"})
        EXPECT_FALSE(redirect_target(*from, location)) << location;
}

// Once a request went over TLS, no redirect takes it back to plain http, not
// even to this machine: whatever listens there could answer in the registry's
// name.
TEST(HttpAddress, RedirectsNeverLeaveTls) {
    // Relative and https locations stay on TLS, but every plain http location is refused, loopback
    // included.
    const auto from = parse_http_target("https://127.0.0.1:9/match");
    ASSERT_TRUE(from);
    for (const char* location : {"http://127.0.0.1:9/match", "http://localhost:8/match", "http://[::1]/x"})
        EXPECT_FALSE(redirect_target(*from, location)) << location;
    for (const auto& [location, address] : {std::pair{"/hop", "https://127.0.0.1:9/hop"},
                                            std::pair{"https://localhost:8/x", "https://localhost:8/x"}}) {
        const auto next = redirect_target(*from, location);
        ASSERT_TRUE(next) << location;
        EXPECT_EQ(next->address, address);
    }
}

// 301 and 302 drop the body only after a POST, 303 always drops it, and 307 and 308 keep it. 300
// and 304 are not treated as redirects.
TEST(HttpAddress, WhichStatusesRedirectAndWhichDropTheBody) {
    struct Case {
        unsigned status;
        bool redirect, drops_after_get, drops_after_post;
    };
    const Case cases[] = {
        {200, false, false, false}, {300, false, false, false}, {301, true, false, true},  {302, true, false, true},
        {303, true, true, true},    {304, false, false, false}, {307, true, false, false}, {308, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(is_redirect(c.status), c.redirect);
        if (!c.redirect) continue;
        EXPECT_EQ(redirect_drops_body(c.status, false), c.drops_after_get);
        EXPECT_EQ(redirect_drops_body(c.status, true), c.drops_after_post);
    }
}

}  // namespace
}  // namespace lumek
