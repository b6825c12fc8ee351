/*
 * Drives HttpClient against a RegistryPeer whose replies are scripted in order, and checks both
 * what each call reports and what the peer recorded: method, path, headers, body and a connection
 * identifier per request. Requests go through exchange, which awaits them one after another on a
 * single client inside run_to_end and flattens each result to a line of text. The cases cover
 * refused addresses, keeping a connection open, cut-off and oversized bodies, redirect limits and
 * rules, certificate and host-name checks, reading the system trust folder, and when a lost
 * request is sent once more. The TLS tests share certificates that are generated once per suite.
 */
#include "registry/http_client.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <boost/asio/this_coro.hpp>

#include "registry_peer.hpp"
#include "run_to_end.hpp"
#include "test_tls.hpp"

namespace lumek {
namespace {

using nlohmann::json;
using test::RegistryPeer;
using test::run_to_end;
using test::TempDir;
using test::TestCertificates;

namespace asio = boost::asio;

// One request for exchange: post picks post_json with body, otherwise get is used and body is
// ignored; the brace form {false, address} leaves body empty.
struct Request {
    bool post = false;
    std::string address;
    std::string body;
};

// Sends the requests one after the other on one client, as one lookup does,
// and gives each outcome as "<status> <body>" or the error text.
std::vector<std::string> exchange(const std::vector<Request>& requests, const TlsClientContext& tls = test::test_tls()) {
    // The lambda takes requests and tls by value, so the coroutine frame holds its own copies
    // instead of references to the caller's arguments while run_to_end drives it to the end.
    return run_to_end([](std::vector<Request> requests, TlsClientContext tls) -> asio::awaitable<std::vector<std::string>> {
        // When the client cannot be made, its error text is the only outcome and no request is
        // tried.
        auto client = HttpClient::make(co_await asio::this_coro::executor, tls);
        if (!client) co_return std::vector<std::string>{client.error()};
        std::vector<std::string> outcomes;
        for (const Request& r : requests) {
            // Result needs some value before the branch assigns it; both branches overwrite this
            // placeholder.
            Result<HttpReply> reply = fail("not sent");
            if (r.post) reply = co_await client->post_json(r.address, r.body);
            else reply = co_await client->get(r.address);
            // Three shapes: a failed send gives the error alone; a reply whose body could not be
            // read keeps its status followed by the body's error; otherwise the status and the
            // body.
            if (!reply) outcomes.push_back(reply.error());
            else if (!reply->body) outcomes.push_back(std::to_string(reply->status) + " " + reply->body.error());
            else outcomes.push_back(std::to_string(reply->status) + " " + *reply->body);
        }
        co_return outcomes;
    }(requests, tls));
}

// exchange yields exactly one outcome here whether the client was made or not, so index 0 always
// exists.
std::string get(const std::string& address, const TlsClientContext& tls = test::test_tls()) {
    return exchange({{false, address}}, tls)[0];
}

// A name under the reserved .invalid domain, a non-http scheme and text that is not an address all
// give the same text, built from the address as given.
TEST(HttpClient, RefusesAddressesItMayNotReach) {
    // Refused before any name is looked up or connection made.
    for (const std::string address : {"http://registry.lumek.invalid/verify/ab", "ftp://127.0.0.1/x", "not an address"})
        EXPECT_EQ(get(address), "error sending request for url (" + address + ")");
}

TEST(HttpClient, KeepsOneConnectionAndSendsItsHeaders) {
    RegistryPeer peer;
    // The third reply carries Connection: close, so only the fourth request should need a new
    // connection.
    peer.script(json::array({{{"json", {{"n", 1}}}},
                             {{"status", 500}, {"body", "[2]"}},
                             {{"json", 3}, {"headers", {{"connection", "close"}}}},
                             {{"status", 404}, {"body", "four"}}}));
    const auto outcomes = exchange({{false, peer.url() + "/verify/aa"},
                                    {true, peer.url() + "/match", R"({"fingerprint":"AAAA"})"},
                                    {false, peer.url() + "/verify/bb?q=1"},
                                    {false, peer.url() + "/verify/cc"}});
    // Statuses other than 2xx are not errors: 500 and 404 come back with their bodies just like a
    // 200, and the JSON reply {"n":1} arrives written compactly.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"200 {\"n\":1}", "500 [2]", "200 3", "404 four"}));

    const json seen = peer.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0]["method"], "GET");
    EXPECT_EQ(seen[0]["path"], "/verify/aa");
    EXPECT_EQ(seen[0]["headers"]["accept"], "*/*");
    EXPECT_EQ(seen[0]["body"], "");
    EXPECT_EQ(seen[1]["method"], "POST");
    EXPECT_EQ(seen[1]["headers"]["content-type"], "application/json");
    EXPECT_EQ(seen[1]["headers"]["accept"], "*/*");
    EXPECT_EQ(seen[1]["body"], R"({"fingerprint":"AAAA"})");
    // The query string stays part of the path.
    EXPECT_EQ(seen[2]["path"], "/verify/bb?q=1");
    // Kept open until the server said it would close.
    EXPECT_EQ(seen[1]["connection"], seen[0]["connection"]);
    EXPECT_EQ(seen[2]["connection"], seen[0]["connection"]);
    EXPECT_NE(seen[3]["connection"], seen[2]["connection"]);
}

// Replies in order: a close without any answer, a head promising 100 bytes followed by only five
// before the connection is destroyed, then a normal reply on whatever connection the client opens
// next.
TEST(HttpClient, ResponsesThatDoNotComeOrBreakOff) {
    RegistryPeer peer;
    peer.script(json::array({{{"close", true}},
                             {{"headers", {{"content-length", "100"}}}, {"body", "short"}, {"destroy_after", true}},
                             {{"body", "after"}}}));
    const auto outcomes = exchange({{false, peer.url() + "/verify/1"},
                                    {false, peer.url() + "/verify/2"},
                                    {false, peer.url() + "/verify/3"}});
    // The first request opened its own connection, so its loss is reported rather than resent; the
    // cut-off body keeps its 200 status; the third reply shows the client recovers.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"error sending request for url (" + peer.url() + "/verify/1)",
                                                  "200 error decoding response body", "200 after"}));
}

TEST(HttpClient, ABodyOverTheCapCannotBeReadHoweverItsLengthIsGiven) {
    // 64 << 20 = 67108864 bytes, the largest body the client is expected to read.
    constexpr std::uint64_t kCap = std::uint64_t{64} << 20;
    const std::string over = std::to_string(kCap + 1);
    struct Case {
        const char* label;
        json reply;
        std::string outcome;
    };
    // Two ways to exceed the cap: a chunked body streamed one byte past it, or a content-length of
    // kCap + 1 that must be refused from the header, since only "x" ever follows before the
    // connection is destroyed.
    const Case cases[] = {
        {"chunked", {{"headers", {{"transfer-encoding", "chunked"}}}, {"body_bytes", kCap + 1}},
         "200 error decoding response body"},
        {"a length that says so before any of the body", {{"headers", {{"content-length", over}}}, {"body", "x"}, {"destroy_after", true}},
         "200 error decoding response body"},
    };
    RegistryPeer peer;
    for (const Case& c : cases) {
        // The same peer serves every case; each exchange makes a new client and sends a second
        // request right after the oversized one.
        peer.script(json::array({c.reply, {{"body", "next"}}}));
        // The next request on the same client is answered as usual.
        EXPECT_EQ(exchange({{false, peer.url() + "/verify/big"}, {false, peer.url() + "/verify/next"}}),
                  (std::vector<std::string>{c.outcome, "200 next"}))
            << c.label;
    }

    // A redirect is followed whatever its body, as when no cap is met.
    const json redirects[] = {
        {{"status", 302}, {"headers", {{"location", "/after"}, {"transfer-encoding", "chunked"}}}, {"body_bytes", kCap + 1}},
        {{"status", 302}, {"headers", {{"location", "/after"}, {"content-length", over}}}, {"destroy_after", true}},
    };
    for (const json& redirect : redirects) {
        peer.script(json::array({redirect, {{"body", "arrived"}}}));
        // The redirect's own body is not read against the cap, so either kind of oversized 302
        // still reaches /after.
        EXPECT_EQ(get(peer.url() + "/verify/big"), "200 arrived") << redirect.at("headers");
        EXPECT_EQ(peer.requests().back()["path"], "/after");
    }

    // Up to the cap is read in full.
    peer.script(json::array({{{"body_bytes", kCap}}}));
    const std::string at_cap = get(peer.url() + "/verify/cap");
    // "200 " is 4 characters, so the outcome holds all kCap body bytes, and the first of them is
    // 'x'.
    EXPECT_EQ(at_cap.size(), 4 + kCap);
    EXPECT_EQ(at_cap.substr(0, 5), "200 x");
}

TEST(HttpClient, FollowsUpToTenRedirects) {
    RegistryPeer peer;
    // Builds count redirects whose statuses alternate between 301 and 302 (301 + i % 2) and whose
    // locations end in the hop index.
    auto redirects = [](int count, const std::string& location) {
        json replies = json::array();
        for (int i = 0; i < count; ++i)
            replies.push_back({{"status", 301 + i % 2}, {"headers", {{"location", location + std::to_string(i)}}}});
        return replies;
    };
    json replies = redirects(10, "/hop");
    replies.push_back({{"body", "arrived"}});
    peer.script(replies);
    // Ten hops are followed: start, then /hop0 through /hop9, whose reply is the body.
    EXPECT_EQ(get(peer.url() + "/verify/start"), "200 arrived");
    EXPECT_EQ(peer.requests().back()["path"], "/hop9");

    peer.script(redirects(11, peer.url() + "/again"));
    // Requests go to start and /again0 to /again9; the eleventh redirect, sent by /again9, is not
    // followed, and the error names that URL.
    EXPECT_EQ(get(peer.url() + "/verify/start"), "error following redirect for url (" + peer.url() + "/again9)");
    // peer.requests() keeps everything since the peer started: 11 from the ten-hop run above plus
    // 11 here.
    EXPECT_EQ(peer.requests().size(), 11u + 11u);
}

TEST(HttpClient, RedirectMethodsAndLocationsThatCannotBeFollowed) {
    RegistryPeer peer;
    // A 307 whose relative location "kept" resolves against /match to /kept; a 303; then a 302
    // with no location at all.
    peer.script(json::array({{{"status", 307}, {"headers", {{"location", "kept"}}}},
                             {{"body", "one"}},
                             {{"status", 303}, {"headers", {{"location", "/as-get"}}}},
                             {{"body", "two"}},
                             {{"status", 302}, {"body", "no location"}}}));
    const auto outcomes = exchange({{true, peer.url() + "/match", "{\"fingerprint\":\"x\"}"},
                                    {true, peer.url() + "/match", "{\"fingerprint\":\"y\"}"},
                                    {false, peer.url() + "/verify/z"}});
    // A 302 without a location is not an error; it comes back as the final reply with its own
    // body.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"200 one", "200 two", "302 no location"}));
    const json seen = peer.requests();
    ASSERT_EQ(seen.size(), 5u);
    // 307 keeps the method and the body.
    EXPECT_EQ(seen[1]["method"], "POST");
    EXPECT_EQ(seen[1]["path"], "/kept");
    EXPECT_EQ(seen[1]["body"], "{\"fingerprint\":\"x\"}");
    // 303 turns the POST into a GET with no body.
    EXPECT_EQ(seen[3]["method"], "GET");
    EXPECT_EQ(seen[3]["body"], "");

    // A non-http scheme, a name under .invalid and a location that cannot be parsed; each ends
    // with an error that names the redirecting URL, not the target.
    for (const std::string location : {"ftp://127.0.0.1/file", "http://registry.lumek.invalid/verify/z", "http://[bad"}) {
        SCOPED_TRACE(location);
        peer.script(json::array({{{"status", 308}, {"headers", {{"location", location}}}}}));
        EXPECT_EQ(get(peer.url() + "/verify/z"), "error following redirect for url (" + peer.url() + "/verify/z)");
    }
}

// Static so the certificates are generated once for the suite, then deleted in reverse order of
// creation: the context and the certificates go before the folder that holds their files.
class HttpClientTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TempDir;
        certificates = new TestCertificates(folder->path());
        trusted = new TlsClientContext(TlsClientContext::load({certificates->ca.string()}));
    }
    static void TearDownTestSuite() {
        delete trusted;
        delete certificates;
        delete folder;
    }
    static inline TempDir* folder = nullptr;
    static inline TestCertificates* certificates = nullptr;
    static inline TlsClientContext* trusted = nullptr;  // the system store and the test authority
};

TEST_F(HttpClientTls, VerifiesTheCertificateAndTheHostName) {
    RegistryPeer good({certificates->server_cert, certificates->server_key, ""});
    RegistryPeer wrong_name({certificates->wrong_name_cert, certificates->wrong_name_key, ""});
    // Takes the port with its leading colon, as in ":8443", so it can be joined onto another host
    // name.
    const std::string port = good.url().substr(good.url().rfind(':'));

    good.script(json::array({{{"body", "by address"}}, {{"body", "by name"}}}));
    EXPECT_EQ(get(good.url() + "/verify/a", *trusted), "200 by address");
    // The same server reached by name also succeeds, so its certificate covers both the address
    // and localhost.
    EXPECT_EQ(get("https://localhost" + port + "/verify/a", *trusted), "200 by name");
    EXPECT_EQ(good.requests().size(), 2u);

    const std::string untrusted_address = good.url() + "/verify/b";
    // The default test context does not trust the test authority, so the handshake fails; this is
    // reported as a send error.
    EXPECT_EQ(get(untrusted_address), "error sending request for url (" + untrusted_address + ")");
    const std::string misnamed_address = wrong_name.url() + "/verify/c";
    // Signed by the trusted authority but issued for another name, so the host-name check rejects
    // it.
    EXPECT_EQ(get(misnamed_address, *trusted), "error sending request for url (" + misnamed_address + ")");
    // Neither failed handshake got as far as an HTTP request at either peer.
    EXPECT_EQ(good.requests().size(), 2u);
    EXPECT_TRUE(wrong_name.requests().empty());
}

// The system store's hashed folder is read when the context is loaded: a
// handshake later finds its authorities without opening a file, so one run
// on the runtime's threads never waits on the disk for them.
TEST_F(HttpClientTls, TheSystemFolderIsReadWhenTheContextIsLoaded) {
    RegistryPeer peer({certificates->server_cert, certificates->server_key, ""});
    const TempDir system;
    std::filesystem::create_directory(system.path() / "certs");
    std::filesystem::create_directory(system.path() / "empty");
    {
        std::FILE* pem = std::fopen(certificates->ca.c_str(), "r");
        ASSERT_NE(pem, nullptr);
        X509* authority = PEM_read_X509(pem, nullptr, nullptr, nullptr);
        std::fclose(pem);
        ASSERT_NE(authority, nullptr);
        char name[16];
        // Hashed trust folders name each file by the subject-name hash in 8 hex digits plus ".0";
        // 16 bytes fit those 10 characters and the terminator.
        std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(authority));
        X509_free(authority);
        std::filesystem::copy_file(certificates->ca, system.path() / "certs" / name);
    }
    // SSL_CERT_FILE points at a bundle that does not exist, so only the folder can supply the
    // authority; both variables are set only around load and removed right after.
    auto load_with_folder = [&](const char* folder) {
        ::setenv("SSL_CERT_FILE", system.path("no-bundle.pem").c_str(), 1);
        ::setenv("SSL_CERT_DIR", (system.path() / folder).c_str(), 1);
        TlsClientContext loaded = TlsClientContext::load();
        ::unsetenv("SSL_CERT_FILE");
        ::unsetenv("SSL_CERT_DIR");
        return loaded;
    };
    const TlsClientContext with_authority = load_with_folder("certs");
    const TlsClientContext without = load_with_folder("empty");
    // With the folder gone before any handshake, a success below shows its authority was read into
    // the context during load.
    std::filesystem::remove_all(system.path() / "certs");

    peer.script(json::array({{{"body", "trusted"}}}));
    EXPECT_EQ(get(peer.url() + "/verify/a", with_authority), "200 trusted");
    // The context loaded from the empty folder has no authority for this server.
    EXPECT_EQ(get(peer.url() + "/verify/b", without), "error sending request for url (" + peer.url() + "/verify/b)");
}

// A request that a kept connection lost before any byte of an answer came is
// sent once more on a new connection; nothing else is sent twice.
class HttpClientResend : public HttpClientTls {};

// Each case scripts what follows a first reply that leaves the connection open, then checks what
// the second request, a POST, ends with.
TEST_F(HttpClientResend, OnlyWhatAKeptConnectionLostUnanswered) {
    const json kept = {{"body", "first"}};
    const json dropped = {{"close", true}};
    struct Case {
        const char* label;
        json replies;  // after the first request's on a fresh client
        std::string second_outcome;  // "{url}" stands for the second request's address
        std::size_t requests;  // at the server, the first included
        bool second_only = false;  // no first request: the second one opens the connection
    };
    const std::string not_sent = "error sending request for url ({url})";
    // A second drop ends the retry with no third attempt; part of a head, a lone 103 or part of a
    // body counts as an answer begun, so nothing is resent; a second request that opened the
    // connection itself is not resent.
    const Case cases[] = {
        {"dropped unanswered", json::array({dropped, {{"body", "again"}}}), "200 again", 3},
        {"dropped unanswered twice", json::array({dropped, dropped}), not_sent, 3},
        {"part of a head", json::array({{{"raw", "HTTP/1.1 200 OK\r\nContent-Le"}}}), not_sent, 2},
        {"an interim answer alone", json::array({{{"raw", "HTTP/1.1 103 Early Hints\r\n\r\n"}}}), not_sent, 2},
        {"part of a body",
         json::array({{{"headers", {{"content-length", "100"}}}, {"body", "short"}, {"destroy_after", true}}}),
         "200 error decoding response body", 2},
        {"a new connection dropped unanswered", json::array({dropped}), not_sent, 1, true},
    };
    // Every case runs once on plain HTTP and once over TLS.
    for (const bool tls : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tls ? "TLS, " : "plain, ") + c.label);
            // A fresh peer per case, so connection identifiers and request counts start clean.
            RegistryPeer peer = tls ? RegistryPeer({certificates->server_cert, certificates->server_key, ""}) : RegistryPeer();
            json replies = c.second_only ? json::array() : json::array({kept});
            for (const json& reply : c.replies) replies.push_back(reply);
            peer.script(replies);
            std::vector<Request> requests = {{false, peer.url() + "/verify/one"}, {true, peer.url() + "/match", "{}"}};
            if (c.second_only) requests.erase(requests.begin());
            std::string expected = c.second_outcome;
            // 5 is the length of "{url}".
            if (const auto at = expected.find("{url}"); at != std::string::npos) expected.replace(at, 5, peer.url() + "/match");

            // Qualified because requests is a std::vector, so argument-dependent lookup would also
            // find std::exchange.
            const auto outcomes = lumek::exchange(requests, *trusted);
            EXPECT_EQ(outcomes.back(), expected);
            const json seen = peer.requests();
            EXPECT_EQ(seen.size(), c.requests);
            // A resend is the same request, on a connection of its own.
            if (seen.size() == 3) {
                EXPECT_EQ(seen[2]["method"], "POST");
                EXPECT_EQ(seen[2]["body"], "{}");
                EXPECT_EQ(seen[1]["connection"], seen[0]["connection"]);
                EXPECT_NE(seen[2]["connection"], seen[1]["connection"]);
            }
        }
    }
}

// A TLS registry that sends the POST on to a plain http service on this
// machine: refused before anything reaches that service.
TEST_F(HttpClientTls, ARedirectToPlainHttpIsRefused) {
    RegistryPeer secure({certificates->server_cert, certificates->server_key, ""});
    RegistryPeer plain;
    plain.script(json::array({{{"json", {{"matches", json::array()}}}}}));
    // The same refusal is expected for every redirect status, including 307 and 308, which would
    // keep the POST body.
    for (const unsigned status : {301u, 302u, 303u, 307u, 308u}) {
        SCOPED_TRACE(status);
        secure.script(json::array({{{"status", status}, {"headers", {{"location", plain.url() + "/match"}}}}}));
        const std::string address = secure.url() + "/match";
        EXPECT_EQ(exchange({{true, address, R"({"fingerprint":"AAAA"})"}}, *trusted),
                  (std::vector<std::string>{"error following redirect for url (" + address + ")"}));
    }
    // The plain service never saw a request.
    EXPECT_TRUE(plain.requests().empty());
}

}  // namespace
}  // namespace lumek
