#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "license_manager/exchange.hpp"
#include "license_manager_peer.hpp"

namespace lumek {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::LicenseManagerPeer;
using test::run_to_end;
using ::testing::MatchesRegex;

constexpr const char* kNotRunning = "LUMEK License Manager is not running: open it (it holds this machine's key)";
constexpr const char* kNotAnswering = "LUMEK License Manager is not answering";
constexpr const char* kClosed = "License Manager closed the connection";
constexpr const char* kNoAnswer = "no answer from License Manager in time";

const json kStatusRequest = json::object({{"op", "status"}});

// The helper puts reply_timeout before connect_timeout, while the library call takes connect
// first. The defaults are 2 s to reply and 3 s to connect.
Result<json> exchange(const std::string& endpoint, json request = kStatusRequest,
                      std::chrono::nanoseconds reply_timeout = 2s, std::chrono::nanoseconds connect_timeout = 3s) {
    return run_to_end(exchange_with_license_manager(std::move(request), endpoint, connect_timeout, reply_timeout));
}

// Turns a success into text as well, so a test that expects an error shows the unexpected reply in
// its failure message.
std::string error_of(const Result<json>& result) { return result ? "(a reply: " + result->dump() + ")" : result.error(); }

// The frames the peer received, without their payloads' text.
std::vector<int> opcodes(const json& connection) {
    // For example, a connection holding only the request's text frame gives {1}.
    std::vector<int> seen;
    for (const auto& frame : connection.at("frames")) seen.push_back(frame.at("opcode").get<int>());
    return seen;
}

TEST(LicenseManagerConnect, NothingListeningMeansNotRunning) {
    // A closed port fails at connect, which reports kNotRunning rather than the not-answering
    // text.
    EXPECT_EQ(error_of(exchange(test::unused_endpoint())), kNotRunning);
}

TEST(LicenseManagerConnect, AnEndpointThatIsNoWsAddressMeansNotRunning) {
    // An empty string, an http scheme, the host name localhost and port 0 each fail as not
    // running, the same text as nothing listening.
    for (const char* endpoint : {"", "http://127.0.0.1:47101", "ws://localhost:47101", "ws://127.0.0.1:0"})
        EXPECT_EQ(error_of(exchange(endpoint)), kNotRunning) << endpoint;
}

TEST(LicenseManagerConnect, ASilentHandshakeEndsAfterTheConnectTimeOutOfThreeSeconds) {
    // The peer accepts the TCP connection but never answers the handshake. That is reported as
    // kNotAnswering, only after the connect time-out, and with no request frame sent.
    LicenseManagerPeer peer(json{{"handshake", "silent"}});
    const auto settings = test::settings_for(peer.endpoint());
    const auto started = std::chrono::steady_clock::now();
    const auto result = exchange(peer.endpoint(), kStatusRequest, 2s, settings.connect_timeout);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(error_of(result), kNotAnswering);
    EXPECT_GE(took, 3s);
    // The 2 s between 3 s and 5 s is slack for a loaded machine.
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(peer.next_connection().at("frames").empty());
}

TEST(LicenseManagerConnect, ARefusedHandshakeMeansNotRunningAtOnce) {
    // Each of these is decided from the handshake response itself, without waiting on any
    // time-out.
    const json handshakes[] = {
        {{"status", 403}},
        {{"status", 200}},
        "wrong-accept",
        // No length and the connection kept open: the status alone decides.
        {{"status", 400}, {"length", false}},
        {{"status", 200}, {"length", false}},
        // A 101 that takes up options the program never offered: it could not
        // speak the connection they describe.
        {{"headers", {{"Sec-WebSocket-Extensions", "permessage-deflate"}}}},
        {{"headers", {{"Sec-WebSocket-Extensions", "permessage-deflate; client_max_window_bits"}}}},
        {{"headers", {{"Sec-WebSocket-Protocol", "lumek"}}}},
        {{"headers", {{"sec-websocket-protocol", "lumek.v1"}, {"Sec-WebSocket-Extensions", "x-custom"}}}},
    };
    for (const json& handshake : handshakes) {
        LicenseManagerPeer peer(json{{"handshake", handshake}, {"on_request", {{{"text", "{}"}}}}});
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(error_of(exchange(peer.endpoint())), kNotRunning) << handshake;
        // Well before the 3 s connect time-out would have ended it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << handshake;
        EXPECT_TRUE(peer.next_connection().at("frames").empty()) << handshake;
    }
}

TEST(LicenseManagerConnect, AHandshakeWithOtherHeadersOrEmptyOptionsIsAccepted) {
    // Headers other than the two option headers are ignored, and an option header that is empty or
    // blank counts as taking nothing up.
    const json headers[] = {
        {{"Server", "LUMEK License Manager"}},
        {{"Sec-WebSocket-Extensions", ""}},
        {{"Sec-WebSocket-Protocol", " "}},
    };
    for (const json& extra : headers) {
        LicenseManagerPeer peer(json{{"handshake", {{"headers", extra}}}, {"on_request", {{{"text", "{\"ok\":1}"}}}}});
        EXPECT_EQ(error_of(exchange(peer.endpoint())), "(a reply: {\"ok\":1})") << extra;
    }
}

TEST(LicenseManagerConnect, ASlowHandshakeLeavesTheWholeReplyTimeOut) {
    // 2.5 s of handshake, then the reply 1 s after the request: within the
    // 2 s reply time-out counted from the send, though past 2 s from the
    // start of the call and past the 3 s of connecting.
    LicenseManagerPeer peer(json{{"handshake_delay_ms", 2500}, {"on_request", {{{"wait_ms", 1000}}, {{"text", "{\"ok\":1}"}}}}});
    // connect_timeout from settings_for is the 3 s that the silent-handshake test measures; the
    // handshake here uses 2.5 s of it.
    const auto result = exchange(peer.endpoint(), kStatusRequest, 2s, test::settings_for(peer.endpoint()).connect_timeout);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, json({{"ok", 1}}));
}

TEST(LicenseManagerWire, TheHandshakeCarriesOnlyTheWebSocketHeaders) {
    LicenseManagerPeer peer(json{{"on_request", {{{"text", "{}"}}}}});
    std::vector<std::string> keys;
    for (int call = 0; call < 2; ++call) {
        // Two calls to the same peer, so the two handshakes' keys can be compared.
        ASSERT_TRUE(exchange(peer.endpoint()));
        const json seen = peer.next_connection();
        const json& handshake = seen.at("handshake");
        EXPECT_EQ(handshake.at("method"), "GET");
        EXPECT_EQ(handshake.at("target"), "/");
        EXPECT_EQ(handshake.at("version"), "HTTP/1.1");
        std::map<std::string, std::string> headers;
        for (const auto& header : handshake.at("headers")) headers[header.at(0)] = header.at(1);
        // Exactly five headers: anything added, such as an Origin or an extension offer, would
        // fail this check.
        ASSERT_EQ(headers.size(), 5u) << handshake.at("headers");
        EXPECT_EQ(headers["Host"], "127.0.0.1:" + std::to_string(peer.port()));
        EXPECT_EQ(headers["Connection"], "Upgrade");
        EXPECT_EQ(headers["Upgrade"], "websocket");
        EXPECT_EQ(headers["Sec-WebSocket-Version"], "13");
        // The key is 16 random bytes in base64: 22 characters, the last of which carries only two
        // bits and so is one of A, Q, g or w, followed by ==.
        EXPECT_THAT(headers["Sec-WebSocket-Key"], MatchesRegex("[A-Za-z0-9+/]{21}[AQgw]=="));
        keys.push_back(headers["Sec-WebSocket-Key"]);
    }
    EXPECT_NE(keys[0], keys[1]) << "every handshake needs a fresh key";
}

TEST(LicenseManagerWire, TheRequestGoesOutAsOneMaskedFinalTextFrameOfCompactSortedJson) {
    const std::string long_text(70000, 'x');  // past the 16-bit frame length
    // Keys are sorted at every depth and whitespace is removed; 70000 bytes exceed 65535, so the
    // frame needs the 64-bit extended length.
    const std::vector<std::pair<json, std::string>> cases = {
        {kStatusRequest, R"({"op":"status"})"},
        {json::parse(R"({"op":"attest","b":[1, "two"],"a":{"z":null,"y":true}})"),
         R"({"a":{"y":true,"z":null},"b":[1,"two"],"op":"attest"})"},
        {json{{"path", long_text}}, R"({"path":")" + long_text + R"("})"},
    };
    LicenseManagerPeer peer(json{{"on_request", {{{"text", "{}"}}}}});
    for (const auto& [request, wire] : cases) {
        const auto result = exchange(peer.endpoint(), request);
        ASSERT_TRUE(result) << result.error();
        const json seen = peer.next_connection();
        // Nothing else either: no Close frame after the reply.
        ASSERT_EQ(seen.at("frames").size(), 1u) << seen.at("frames");
        const json& frame = seen.at("frames").at(0);
        // Opcode 1 is a text frame; a client's frames must be masked under the WebSocket protocol,
        // and rsv 0 means no extension bits are set.
        EXPECT_EQ(frame.at("opcode"), 1);
        EXPECT_EQ(frame.at("fin"), true);
        EXPECT_EQ(frame.at("masked"), true);
        EXPECT_EQ(frame.at("rsv"), 0);
        EXPECT_EQ(frame.at("payload"), wire);
    }
}

TEST(LicenseManagerReply, AnythingButATextMessageFirstEndsTheCallAndNothingIsSentBack) {
    // Each case is followed by a valid late text reply that must never be read. The first thing
    // that is not a complete text message ends the call as kClosed.
    const std::vector<std::pair<const char*, json>> cases = {
        {"ping", json::array({{{"ping", "are you there"}}})},
        {"pong", json::array({{{"pong", ""}}})},
        {"binary", json::array({{{"binary", "{}"}}})},
        {"close", json::array({{{"close", 1000}}})},
        // A text frame that is not final, a ping, then the final continuation.
        {"ping inside a fragmented text", json::array({{{"raw_hex", "01057b226122"}},
                                                       {{"ping", ""}},
                                                       {{"raw_hex", "80033a317d"}}})},
        {"reserved bit set", json::array({{{"raw_hex", "c1027b7d"}}})},
        {"invalid UTF-8 text", json::array({{{"raw_hex", "8102c328"}}})},
    };
    for (auto [name, actions] : cases) {
        // actions is bound to a copy of the pair, so appending the late reply leaves cases
        // unchanged for the next loop.
        actions.push_back({{"text", "{\"late\":true}"}});
        LicenseManagerPeer peer(json{{"on_request", actions}});
        EXPECT_EQ(error_of(exchange(peer.endpoint())), kClosed) << name;
        // The request and nothing after it: no pong, no Close frame.
        EXPECT_EQ(opcodes(peer.next_connection()), std::vector<int>{1}) << name;
    }
}

TEST(LicenseManagerReply, AFragmentedTextReplyCountsOnceComplete) {
    // The three fragments are joined into {"enrolled":true} before parsing, so a split inside a
    // key or a literal does no harm.
    LicenseManagerPeer peer(json{{"on_request", {{{"fragments", {"{\"enrolled\"", ":tr", "ue}"}}}}}});
    const auto result = exchange(peer.endpoint());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, json({{"enrolled", true}}));
}

TEST(LicenseManagerReply, AReplyAfterTheDeadlineIsNotRead) {
    // The 300 ms reply time-out ends the call before the reply sent at 1200 ms, and the peer sees
    // only the request, with no Close frame.
    LicenseManagerPeer peer(json{{"on_request", {{{"wait_ms", 1200}}, {{"text", "{}"}}}}});
    EXPECT_EQ(error_of(exchange(peer.endpoint(), kStatusRequest, 300ms)), kNoAnswer);
    EXPECT_EQ(opcodes(peer.next_connection()), std::vector<int>{1});
}

TEST(LicenseManagerReply, TheReplyIsOneJsonValueOfAnyType) {
    // Whitespace around the value is allowed, and a value of any JSON type is returned as it is,
    // not only objects.
    const std::vector<std::pair<std::string, json>> cases = {
        {"{}", json::object()},
        {" \r\n\t{\"account\" : \"a\"}\n ", json{{"account", "a"}}},
        {"[1,\"x\"]", json::array({1, "x"})},
        {"null", nullptr},
        {"false", false},
        {"5", 5},
        {"\"x\"", "x"},
    };
    for (const auto& [text, value] : cases) {
        LicenseManagerPeer peer(json{{"on_request", {{{"text", text}}}}});
        const auto result = exchange(peer.endpoint());
        ASSERT_TRUE(result) << text << ": " << result.error();
        EXPECT_EQ(*result, value) << text;
    }
}

TEST(LicenseManagerReply, ATextThatIsNotExactlyOneJsonValueGivesTheReadersText) {
    // Empty text, trailing text, non-JSON and a trailing comma each fail, with exactly read_json's
    // message including its line and column.
    for (const std::string text : {"", "{} x", "not json", "{\"a\":1,}"}) {
        LicenseManagerPeer peer(json{{"on_request", {{{"text", text}}}}});
        const auto result = exchange(peer.endpoint());
        const auto reader = read_json(text);
        ASSERT_FALSE(reader.ok()) << text;
        EXPECT_EQ(error_of(result), reader.error()) << text;
        EXPECT_THAT(error_of(result), MatchesRegex(".+ at line 1 column [0-9]+")) << text;
    }
}

TEST(LicenseManagerReply, AConnectionThatEndsBeforeTheReplyIsClosed) {
    // A clean end, a reset and an immediate Close frame before any reply all give the same kClosed
    // text.
    const std::vector<std::pair<const char*, json>> cases = {
        {"end after the request", {{"on_request", {{{"end", true}}}}}},
        {"reset after the request", {{"on_request", {{{"reset", true}}}}}},
        {"close frame at once", {{"on_open", {{{"close", 1001}}}}}},
    };
    for (const auto& [name, script] : cases) {
        LicenseManagerPeer peer(script);
        EXPECT_EQ(error_of(exchange(peer.endpoint())), kClosed) << name;
    }
}

TEST(LicenseManagerReply, AnImmediateEndAfterTheHandshakeFailsTheSendOrTheRead) {
    // Whether the end is seen while sending or while waiting for the reply
    // depends on timing; either way the text is one of these two forms.
    for (const char* how : {"end", "reset"}) {
        LicenseManagerPeer peer(json{{"on_open", {{{how, true}}}}});
        // The second form is an IO error text carrying the OS error number.
        EXPECT_THAT(error_of(exchange(peer.endpoint())),
                    MatchesRegex("License Manager closed the connection|IO error: .+ \\(os error [0-9]+\\)"))
            << how;
    }
}

}  // namespace
}  // namespace lumek
