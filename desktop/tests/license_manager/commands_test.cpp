/*
 * Tests the page-facing manager and register commands. Each call is run to its end through
 * answer_once, and the captured answer is reduced to a Seen (kind plus text) for comparison. A
 * scripted LicenseManagerPeer plays the License Manager: each test gives it the replies to send,
 * then reads next_connection to see the frames it received. A test can therefore check both the
 * request that went out and the answer the page got. Calls run one after another, except in the
 * last test, where two run at once on one io_context.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "commands/answer.hpp"
#include "commands/commands.hpp"
#include "core/json_text.hpp"
#include "deep_json.hpp"
#include "license_manager_peer.hpp"

namespace lumek {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::CapturedAnswer;
using test::LicenseManagerPeer;
using test::run_to_end;
using test::settings_for;

// The text for an exchange that could not connect. The manager command wraps it in a JSON object
// with running false, while register passes it on as an error answer.
constexpr const char* kNotRunning = "LUMEK License Manager is not running: open it (it holds this machine's key)";
// Register answers with this when the reply's error is exactly "unknown service" and its type is
// not exactly "attested"; a trailing space in either makes a difference.
constexpr const char* kTooOld = "this LUMEK License Manager is too old to register recordings: install the new one";

// What the page receives, in one comparable form.
struct Seen {
    Answer::Kind kind;
    std::string text;
    // The defaulted equality compares both kind and text, so a JSON answer never equals an error
    // answer with the same text.
    bool operator==(const Seen&) const = default;
};
// Lets gtest print a Seen in failure messages with its kind first; any kind other than Json and
// Error prints as bytes.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << (seen.kind == Answer::Kind::Json ? "json " : seen.kind == Answer::Kind::Error ? "error " : "bytes ")
               << seen.text;
}
Seen json_answer(std::string text) { return {Answer::Kind::Json, std::move(text)}; }
Seen error_answer(std::string text) { return {Answer::Kind::Error, std::move(text)}; }

// A resolver that was never called gives the error "(no answer)", so a missing answer fails the
// comparison instead of reading an empty answer.
Seen seen(const CapturedAnswer& captured) {
    if (!captured.answer) return error_answer("(no answer)");
    return {captured.answer->kind, captured.answer->text};
}

// run_to_end drives the command until it finishes, so the answer has been captured before seen
// reads it.
Seen call_manager(const LicenseManagerSettings& settings) {
    CapturedAnswer captured;
    run_to_end(answer_once(manager_command(settings), captured.resolver()));
    return seen(captured);
}

Seen call_register(InvokeArguments arguments, const LicenseManagerSettings& settings) {
    CapturedAnswer captured;
    run_to_end(answer_once(register_command(std::move(arguments), settings), captured.resolver()));
    return seen(captured);
}

// Valid register arguments with all five keys present; the bad-argument test removes or replaces
// one key at a time from this.
const json kRegisterArguments = {
    {"path", "/music/take.wav"}, {"title", "Take"}, {"kind", "track"}, {"fingerprint", "AQID"}, {"reservation", nullptr}};

// Builds a peer script whose single action on a request is to send this text as one text message;
// for example, reply_script("{}") gives {"on_request":[{"text":"{}"}]}.
json reply_script(const std::string& reply) { return {{"on_request", {{{"text", reply}}}}}; }

// Whatever the reply is, the answer keeps only account, enrolled and handle, each null when
// missing, and sets running to true. The reply's own running, error and other keys are dropped,
// and nested values come out with their keys sorted.
TEST(ManagerCommand, AnswersTheThreeKeysOfAnyReplyAsRunning) {
    const std::string nothing_known = R"({"account":null,"enrolled":null,"handle":null,"running":true})";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{}", nothing_known},
        {"[]", nothing_known},
        {R"("x")", nothing_known},
        {"5", nothing_known},
        {R"({"error":"locked"})", nothing_known},
        {R"({"handle":"mk","error":"x","account":"Mira K","running":false,"enrolled":true,"extra":[1]})",
         R"({"account":"Mira K","enrolled":true,"handle":"mk","running":true})"},
        {R"({"enrolled":"yes","account":{"z":1,"a":[2]},"handle":7})",
         R"({"account":{"a":[2],"z":1},"enrolled":"yes","handle":7,"running":true})"},
    };
    for (const auto& [reply, answer] : cases) {
        LicenseManagerPeer peer(reply_script(reply));
        EXPECT_EQ(call_manager(settings_for(peer.endpoint())), json_answer(answer)) << reply;
        // The status request goes out as the compact text {"op":"status"} in the first frame of
        // the connection.
        EXPECT_EQ(peer.next_connection().at("frames").at(0).at("payload"), R"({"op":"status"})");
    }
}

// A failed exchange still gives a JSON answer, not an error answer: running false plus the
// failure's text.
TEST(ManagerCommand, AnswersAFailedExchangeAsNotRunning) {
    EXPECT_EQ(call_manager(settings_for(test::unused_endpoint())),
              json_answer(std::string(R"({"error":")") + kNotRunning + R"(","running":false})"));

    // Past a handshake that took up an extension it was never offered.
    for (const char* field : {"Sec-WebSocket-Extensions", "Sec-WebSocket-Protocol"}) {
        // The peer's 101 takes up an extension or protocol that was never offered. The client
        // refuses it, so no status is read even though a reply is scripted.
        LicenseManagerPeer offering(json{{"handshake", {{"headers", {{field, "permessage-deflate"}}}}},
                                         {"on_request", {{{"text", R"({"handle":"mk"})"}}}}});
        EXPECT_EQ(call_manager(settings_for(offering.endpoint())),
                  json_answer(std::string(R"({"error":")") + kNotRunning + R"(","running":false})"))
            << field;
    }

    LicenseManagerPeer garbled(reply_script("not json"));
    // The expected error text comes from read_json itself, so the test follows whatever the reader
    // reports.
    const json not_json = {{"error", read_json("not json").error()}, {"running", false}};
    EXPECT_EQ(call_manager(settings_for(garbled.endpoint())), json_answer(write_json(not_json)));
}

TEST(ManagerCommand, GivesUpOnAStatusReplyThatTakesFourSeconds) {
    // The 4000 ms wait lies past the status reply time-out that settings_for gives, so the answer
    // is the time-out text with running false.
    LicenseManagerPeer slow(json{{"on_request", {{{"wait_ms", 4000}}, {{"text", "{}"}}}}});
    EXPECT_EQ(call_manager(settings_for(slow.endpoint())),
              json_answer(R"({"error":"no answer from License Manager in time","running":false})"));
}

// The attest frame holds the arguments plus op and from, with keys sorted and no whitespace. A
// missing or null fingerprint goes out as null, and unknown keys such as unread are dropped. The
// reservation is passed through as whatever JSON value it is.
TEST(RegisterCommand, SendsTheAttestRequestBuiltFromItsArguments) {
    const std::string windows_path = "C:\\Users\\mira\\Take 1.wav";
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"path", windows_path},
          {"title", "Take 1"},
          {"kind", "stem"},
          {"fingerprint", "AQIDBA=="},
          {"reservation", {{"train_ai", "n"}, {"policy", "https://terms.example/ai"}}},
          {"unread", true}},
         R"({"fingerprint":"AQIDBA==","from":"LUMEK Fingerprint","kind":"stem","op":"attest",)"
         R"("path":"C:\\Users\\mira\\Take 1.wav","reservation":{"policy":"https://terms.example/ai","train_ai":"n"},)"
         R"("title":"Take 1"})"},
        {{{"path", "/no/such/file.flac"}, {"title", ""}, {"kind", "clip"}, {"reservation", nullptr}},
         R"({"fingerprint":null,"from":"LUMEK Fingerprint","kind":"clip","op":"attest",)"
         R"("path":"/no/such/file.flac","reservation":null,"title":""})"},
        {{{"path", "p"}, {"title", "t"}, {"kind", "k"}, {"fingerprint", nullptr}, {"reservation", {1, "y"}}},
         R"({"fingerprint":null,"from":"LUMEK Fingerprint","kind":"k","op":"attest","path":"p",)"
         R"("reservation":[1,"y"],"title":"t"})"},
    };
    for (const auto& [arguments, wire] : cases) {
        LicenseManagerPeer peer(reply_script(R"({"type":"attested","attestation":{"id":"a1"}})"));
        EXPECT_EQ(call_register(arguments, settings_for(peer.endpoint())), json_answer(R"({"id":"a1"})"));
        const json frames = peer.next_connection().at("frames");
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames.at(0).at("payload"), wire);
        // Parsing the payload back shows that the path, including the Windows backslashes,
        // survives JSON escaping unchanged.
        EXPECT_EQ(json::parse(frames.at(0).at("payload").get<std::string>()).at("path"), arguments.at("path"));
    }
}

TEST(RegisterCommand, PassesOnAReservationNestedDeeperThanTheReaderAllows) {
    // 100,000 lists, 200 KB: a value the page-call reader would refuse, made
    // here directly; from the argument decoder on, nothing may recurse on it.
    json arguments = kRegisterArguments;
    arguments["reservation"] = test::deep_lists(100'000);
    LicenseManagerPeer peer(reply_script(R"({"type":"attested","attestation":{"id":"a1"}})"));
    EXPECT_EQ(call_register(std::move(arguments), settings_for(peer.endpoint())), json_answer(R"({"id":"a1"})"));
    // The expected text is 100,000 opening brackets and then 100,000 closing ones, so any lost or
    // added level changes the comparison.
    const std::string wire = R"({"fingerprint":"AQID","from":"LUMEK Fingerprint","kind":"track","op":"attest",)"
                             R"("path":"/music/take.wav","reservation":)" +
                             std::string(100'000, '[') + std::string(100'000, ']') + R"(,"title":"Take"})";
    const json frames = peer.next_connection().at("frames");
    ASSERT_EQ(frames.size(), 1u);
    // EXPECT_TRUE is used instead of EXPECT_EQ so that gtest does not print both 200 KB strings on
    // failure.
    EXPECT_TRUE(frames.at(0).at("payload") == wire) << "the request differs";
}

// Each reason starts with "invalid args" and names the key that failed. An object holding only
// path fails at title, so path is read first. A bytes payload is refused, and a non-string
// fingerprint is refused, although a missing fingerprint is allowed elsewhere.
TEST(RegisterCommand, ABadArgumentEndsTheCallBeforeAnythingIsSent) {
    auto without = [](const char* key) {
        json arguments = kRegisterArguments;
        arguments.erase(key);
        return arguments;
    };
    auto with = [](const char* key, json value) {
        json arguments = kRegisterArguments;
        arguments[key] = std::move(value);
        return arguments;
    };
    const std::string prefix = "invalid args ";
    const std::vector<std::pair<InvokeArguments, std::string>> cases = {
        {json::object(), "`path` for command `register`: command register missing required key path"},
        {json::array(), "`path` for command `register`: command register missing required key path"},
        {std::vector<std::uint8_t>{1, 2},
         "`path` for command `register`: command register expected a value for key path but the IPC call used a "
         "bytes payload"},
        {json{{"path", "p"}}, "`title` for command `register`: command register missing required key title"},
        {with("title", 5), "`title` for command `register`: invalid type: integer `5`, expected a string"},
        {with("kind", nullptr), "`kind` for command `register`: invalid type: null, expected a string"},
        {with("fingerprint", 7), "`fingerprint` for command `register`: invalid type: integer `7`, expected a string"},
        {without("reservation"),
         "`reservation` for command `register`: command register missing required key reservation"},
    };
    LicenseManagerPeer peer(reply_script(R"({"type":"attested"})"));
    // All these calls share one peer; if any had connected, the peer's first recorded connection
    // would be a register one.
    for (const auto& [arguments, reason] : cases)
        EXPECT_EQ(call_register(arguments, settings_for(peer.endpoint())), error_answer(prefix + reason)) << reason;
    // The first connection the peer ever sees is this status call's.
    call_manager(settings_for(peer.endpoint()));
    // The first connection the peer records carries the status request sent afterwards, which
    // shows that none of the failed register calls reached the peer.
    EXPECT_EQ(peer.next_connection().at("frames").at(0).at("payload"), R"({"op":"status"})");
}

// Rules read from this table, first match wins. A type of exactly "attested" answers the
// attestation value, or null when it is absent, whatever the error says. Otherwise an error of
// exactly "unknown service" gives kTooOld. Otherwise any string error is passed on, even an empty
// one. Anything else, including non-object replies and non-string errors, gives "not registered".
TEST(RegisterCommand, DecidesOnTheReplyByTheFirstRuleThatApplies) {
    const std::vector<std::pair<std::string, Seen>> cases = {
        {R"({"type":"attested","attestation":{"verify":"https://v/a1","id":"a1","more":{"b":1,"a":2}}})",
         json_answer(R"({"id":"a1","more":{"a":2,"b":1},"verify":"https://v/a1"})")},
        {R"({"type":"attested"})", json_answer("null")},
        {R"({"error":"unknown service","type":"attested","attestation":"x"})", json_answer(R"("x")")},
        {R"({"type":"Attested"})", error_answer("not registered")},
        {R"({"type":"attested ","error":"unknown service"})", error_answer(kTooOld)},
        {R"({"error":"unknown service"})", error_answer(kTooOld)},
        {R"({"error":"unknown service "})", error_answer("unknown service ")},
        {R"({"error":"the user declined"})", error_answer("the user declined")},
        {R"({"error":""})", error_answer("")},
        {R"({"error":7})", error_answer("not registered")},
        {R"({"error":null})", error_answer("not registered")},
        {R"({})", error_answer("not registered")},
        {R"(["attested"])", error_answer("not registered")},
        {R"("attested")", error_answer("not registered")},
    };
    for (const auto& [reply, answer] : cases) {
        LicenseManagerPeer peer(reply_script(reply));
        EXPECT_EQ(call_register(kRegisterArguments, settings_for(peer.endpoint())), answer) << reply;
    }
}

TEST(RegisterCommand, PassesAFailedExchangeOnUnchanged) {
    // Unlike the manager command, register gives a failed exchange's own text as an error answer,
    // not wrapped in JSON.
    EXPECT_EQ(call_register(kRegisterArguments, settings_for(test::unused_endpoint())), error_answer(kNotRunning));
    LicenseManagerPeer garbled(reply_script("{} x"));
    EXPECT_EQ(call_register(kRegisterArguments, settings_for(garbled.endpoint())),
              error_answer(read_json("{} x").error()));
}

TEST(RegisterCommand, WaitsForTheAttestTimeOutNotTheStatusOne) {
    // The reply comes 1200 ms after the request, so whether the call succeeds shows which time-out
    // applies.
    LicenseManagerPeer peer(json{{"on_request", {{{"wait_ms", 1200}}, {{"text", R"({"type":"attested"})"}}}}});
    auto settings = settings_for(peer.endpoint());
    settings.status_reply_timeout = 200ms;
    settings.attest_reply_timeout = 5s;
    // A 200 ms status time-out with a 5 s attest time-out succeeds, so register does not use the
    // status value.
    EXPECT_EQ(call_register(kRegisterArguments, settings), json_answer("null"));

    settings.status_reply_timeout = 3s;
    settings.attest_reply_timeout = 300ms;
    // Swapping the two values makes the same 1200 ms reply too late.
    EXPECT_EQ(call_register(kRegisterArguments, settings), error_answer("no answer from License Manager in time"));
}

// The register reply is held for 1500 ms, and the status call starts 300 ms in. The status call is
// answered first, so a waiting register call holds up neither the runtime nor the peer.
TEST(LicenseManagerCommands, AStatusCallIsAnsweredWhileARegisterCallWaits) {
    LicenseManagerPeer peer(json{{"on_request",
                              {{"attest", {{{"wait_ms", 1500}}, {{"text", R"({"type":"attested","attestation":1})"}}}},
                               {"status", {{{"text", R"({"enrolled":true})"}}}}}}});
    const auto settings = settings_for(peer.endpoint());
    std::vector<std::pair<std::string, Seen>> answered;
    // The sink captures answered by reference and copies who into the resolver, so answered must
    // outlive context.run().
    auto sink = [&answered](std::string who) {
        return InvokeResolver([&answered, who](Answer a) { answered.push_back({who, {a.kind, a.text}}); });
    };

    boost::asio::io_context context;
    boost::asio::co_spawn(context, answer_once(register_command(kRegisterArguments, settings), sink("register")),
                          boost::asio::detached);
    boost::asio::co_spawn(
        context,
        [&]() -> boost::asio::awaitable<void> {
            boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, 300ms);
            co_await pause.async_wait(boost::asio::use_awaitable);
            co_await answer_once(manager_command(settings), sink("manager"));
        },
        boost::asio::detached);
    // Both coroutines are detached on this single-threaded context; run returns once both have
    // ended.
    context.run();

    const std::vector<std::pair<std::string, Seen>> expected = {
        {"manager", json_answer(R"({"account":null,"enrolled":true,"handle":null,"running":true})")},
        {"register", json_answer("1")},
    };
    EXPECT_EQ(answered, expected);
    // Each on a connection of its own, in the order they ended.
    EXPECT_EQ(peer.next_connection().at("frames").at(0).at("payload"), R"({"op":"status"})");
    EXPECT_EQ(json::parse(peer.next_connection().at("frames").at(0).at("payload").get<std::string>()).at("op"), "attest");
}

}  // namespace
}  // namespace lumek
