/*
 * Tests lookup, which asks the registry GET /verify/<hash> for each well-formed hash and POST
 * /match for a fingerprint, checks each registration's signature against the peer's public key,
 * and merges everything into {exact, iscc, recording}. The tests either register signed
 * attestations on a RegistryPeer or script raw replies, then compare the result with checked(),
 * which adds what the check is expected to add: holds and the parsed statement as s. The cases
 * cover removing duplicates by id and ordering, skipped hashes, replies of unexpected shape,
 * failures that end the whole call with one text, unreachable or silently closing registries, and
 * TLS trust and redirect rules.
 */
#include "registry/registry_lookup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "core/json_text.hpp"
#include "lumek/base64.hpp"
#include "registry_peer.hpp"
#include "run_to_end.hpp"
#include "test_tls.hpp"
#include "unused_endpoint.hpp"

namespace lumek {
namespace {

using nlohmann::json;
using test::RegistryPeer;
using test::run_to_end;
using test::TempDir;
using test::TestCertificates;

// All three are 64 hexadecimal characters, the form lookup accepts; kOtherHash has no
// registration.
const std::string kAudioHash(64, 'a');
const std::string kFileHash = std::string(32, '0') + std::string(32, 'f');
const std::string kOtherHash = std::string(63, '1') + "2";

// A fingerprint of 40 words; registering it makes /match find it.
std::string fingerprint_of(std::uint32_t seed) {
    // 40 words of 4 bytes each, least significant byte first, give 160 bytes; the words differ
    // between seeds, so different seeds give different fingerprints.
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < 40; ++i) {
        const std::uint32_t word = (seed + i) * 2654435761u;
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
    }
    return encode_base64(bytes);
}

json statement(std::uint64_t attested_at, const std::string& title) {
    // attested_at is the field the results are ordered by.
    return {{"attested_at", attested_at}, {"handle", "ada"}, {"kind", "track"},
            {"reservation", {{"policy", nullptr}, {"train_ai", "n"}}}, {"title", title}, {"via", "account"}};
}

class Lookup : public ::testing::Test {
protected:
    RegistryPeer peer;

    RegistrySettings settings() const { return {peer.url(), peer.public_key()}; }

    Result<json> lookup(std::vector<std::string> hashes, std::optional<std::string> fingerprint) {
        return run_to_end(lumek::lookup(std::move(hashes), std::move(fingerprint), settings(), test::test_tls()));
    }

    // What the check makes of a registration the peer signed.
    static json checked(const json& attestation) {
        // A copy of the attestation with holds set to true and the statement text parsed into s;
        // callers set holds to false for a forged signature.
        json out = attestation;
        out["holds"] = true;
        out["s"] = read_json(attestation["statement"].get<std::string>()).value();
        return out;
    }

    std::vector<std::string> request_lines() {
        std::vector<std::string> lines;
        // Each recorded request as "METHOD path", in the order the peer received them.
        for (const auto& r : peer.requests()) lines.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
        return lines;
    }
};

// Keys in the order write_json emits them, which the string comparisons rely on.
const json kEmptyResult = {{"exact", json::array()}, {"iscc", nullptr}, {"recording", json::array()}};

TEST_F(Lookup, NothingToAskSendsNothing) {
    // An empty optional and an empty string both mean no fingerprint.
    for (const std::optional<std::string>& fingerprint : {std::optional<std::string>(), std::optional<std::string>("")}) {
        auto result = lookup({}, fingerprint);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(write_json(*result), R"({"exact":[],"iscc":null,"recording":[]})");
    }
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(Lookup, FindsChecksDeduplicatesAndOrders) {
    const std::string sound = fingerprint_of(7);
    const json late = peer.register_attestation(
        {{"id", "late"}, {"hashes", {kAudioHash}}, {"statement", statement(300, "Late")}});
    const json early = peer.register_attestation(
        {{"id", "early"}, {"hashes", {kAudioHash, kFileHash}}, {"fingerprint", sound}, {"statement", statement(100, "Early")}});
    const json same_time = peer.register_attestation(
        {{"id", "same"}, {"hashes", {kFileHash}}, {"statement", statement(100, "Same")}});
    const json by_sound = peer.register_attestation(
        {{"id", "sound"}, {"fingerprint", sound}, {"iscc", "ISCC:EIAWUJFCEZZOJYVD"}, {"statement", statement(50, "Sound")}});
    // Its signature is one the peer made over a different statement, so it should not hold.
    const json forged = peer.register_attestation({{"id", "forged"},
                                                   {"fingerprint", sound},
                                                   {"statement", statement(10, "Forged")},
                                                   {"signature", peer.control({{"op", "sign"}, {"statement", "other"}})["signature"]}});

    // An upper-case copy of kAudioHash, still accepted as a hash.
    std::string upper = kAudioHash;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto result = lookup({upper, kFileHash}, sound);
    ASSERT_TRUE(result) << result.error();

    json forged_checked = checked(forged);
    forged_checked["holds"] = false;
    // The match details are the registry's own; compared apart from them.
    ASSERT_EQ((*result)["recording"].size(), 2u);
    for (auto& r : (*result)["recording"]) {
        EXPECT_TRUE(r.contains("match"));
        r.erase("match");
    }
    // exact is sorted by attested_at: early and same at 100 come before late at 300, with early
    // first; recording holds forged at 10, then sound at 50, and a failed check still keeps an
    // entry.
    const json expected = {{"exact", {checked(early), checked(same_time), checked(late)}},
                           {"iscc", "ISCC:EIAWUJFCEZZOJYVD"},
                           {"recording", {forged_checked, checked(by_sound)}}};
    EXPECT_EQ(*result, expected);

    // The upper-case hash asked as given; "early" came again by the file hash
    // and by the sound and was answered once, from the first reply.
    EXPECT_EQ(request_lines(),
              (std::vector<std::string>{"GET /verify/" + upper, "GET /verify/" + kFileHash, "POST /match"}));
    EXPECT_EQ(peer.requests()[2]["body"], write_json(json{{"fingerprint", sound}}));
}

TEST_F(Lookup, MalformedHashesAreSkippedAndRepeatsAskedAgain) {
    peer.register_attestation({{"id", "r"}, {"hashes", {kAudioHash}}, {"statement", statement(1, "R")}});
    // Too short, too long, a non-hex letter, a trailing space, 64 bytes that are not 64
    // characters, empty, and a 0x prefix.
    const std::vector<std::string> malformed = {
        std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", std::string(63, 'a') + " ",
        std::string(62, 'a') + "\xc3\xa9",  // 64 bytes, one character not ASCII
        "", "0x" + std::string(62, 'a')};
    std::vector<std::string> hashes = malformed;
    hashes.push_back(kAudioHash);
    hashes.push_back(kOtherHash);  // no registration: 404 with an error object
    hashes.push_back(kAudioHash);

    auto result = lookup(hashes, std::nullopt);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ((*result)["exact"].size(), 1u);
    EXPECT_EQ((*result)["exact"][0]["id"], "r");
    // Malformed hashes are dropped without a request, while the repeated good hash is sent again
    // yet still yields one exact entry.
    EXPECT_EQ(request_lines(), (std::vector<std::string>{"GET /verify/" + kAudioHash, "GET /verify/" + kOtherHash,
                                                         "GET /verify/" + kAudioHash}));
}

// Registrations with no text `id` all share the identifier "".
TEST_F(Lookup, IdentifiersAcrossBothPhases) {
    // Tracing: n1 has no id and n2 has a number id, so both count as ""; n2 is dropped. x arrives
    // as n3 and again as n4, so n4 is dropped, and y as n5. From /match, y (n6) and "" (n7) are
    // already present, and z appears twice, so only n8 remains.
    peer.script(json::array({
        {{"json", {{"attestations", {{{"statement", "1"}, {"n", 1}}, {{"id", 5}, {"n", 2}}, {{"id", "x"}, {"n", 3}}}}}}},
        {{"json", {{"attestations", {{{"id", "x"}, {"n", 4}}, {{"id", "y"}, {"n", 5}}}}}}},
        {{"json", {{"matches", {{{"id", "y"}, {"n", 6}}, {{"n", 7}}, {{"id", "z"}, {"n", 8}}, {{"id", "z"}, {"n", 9}}}}}}},
    }));
    auto result = lookup({kAudioHash, kFileHash}, "AAAA");
    ASSERT_TRUE(result) << result.error();
    auto numbers = [](const json& list) {
        std::vector<int> out;
        for (const auto& a : list) out.push_back(a["n"]);
        return out;
    };
    EXPECT_EQ(numbers((*result)["exact"]), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(numbers((*result)["recording"]), (std::vector<int>{8}));
}

TEST_F(Lookup, RepliesOfOtherShapes) {
    struct Case {
        const char* name;
        json verify_reply;  // the peer's reply for the one hash
        json match_reply;
        json expected;  // the whole answer
    };
    // An element that is not an object is kept with holds false and an empty s.
    const json non_object_checked = {{"holds", false}, {"s", json::object()}};
    // Error fields on /verify, even with a 404 or 500 status, and error values that are not text
    // on /match, do not fail the call; iscc_audio passes through whatever its type. In the last
    // case, null and "text" both have id "", so only one is kept, and 7 is a repeat of it.
    const Case cases[] = {
        {"lists and texts", {{"json", json::array({1, 2})}}, {{"json", "matches"}}, kEmptyResult},
        {"error null or a number, iscc a number",
         {{"status", 500}, {"json", {{"attestations", "none"}}}},
         {{"json", {{"error", nullptr}, {"iscc_audio", 12}, {"matches", json::object()}}}},
         {{"exact", json::array()}, {"iscc", 12}, {"recording", json::array()}}},
        {"error a number, iscc an object",
         {{"status", 404}, {"json", {{"error", "not found"}}}},
         {{"json", {{"error", 3}, {"iscc_audio", {{"b", 1}, {"a", [] { return json::array(); }()}}}}}},
         {{"exact", json::array()}, {"iscc", {{"a", json::array()}, {"b", 1}}}, {"recording", json::array()}}},
        {"elements null or not objects",
         {{"json", {{"attestations", {nullptr, "text"}}}}},
         {{"json", {{"matches", {7}}}}},
         {{"exact", {non_object_checked}}, {"iscc", nullptr}, {"recording", json::array()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.script(json::array({c.verify_reply, c.match_reply}));
        auto result = lookup({kAudioHash}, "AAAA");
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, c.expected);
    }
}

// Each case on a registry of its own; "{url}" in an error stands for its address.
TEST(LookupFailures, EndTheCallWithOneText) {
    const json found = {{"json", {{"attestations", {{{"id", "a"}}}}}}};
    struct Case {
        const char* name;
        json replies;
        std::vector<std::string> hashes;
        std::string error;
        std::size_t requests;
    };
    // A non-empty or empty error text on /match fails the call even when matches come with it; an
    // empty error text becomes an empty error, and with no hashes /match is the only request; a
    // registry that goes away fails the second request, and the error names that request's URL.
    const Case cases[] = {
        {"an HTML body", json::array({{{"headers", {{"content-type", "text/html"}}}, {"body", "<html></html>"}}}),
         {kAudioHash}, "error decoding response body", 1},
        {"an empty body after a good reply", json::array({found, {{"body", ""}}}), {kAudioHash, kFileHash},
         "error decoding response body", 2},
        {"two values", json::array({{{"body", "{} {}"}}}), {kAudioHash}, "error decoding response body", 1},
        {"an error text with matches", json::array({found, {{"json", {{"error", "fingerprint too short"}, {"matches", {{{"id", "m"}}}}}}}}),
         {kAudioHash}, "fingerprint too short", 2},
        {"an empty error text", json::array({{{"json", {{"error", ""}}}}}), {}, "", 1},
        {"the registry going away after the first request", json::array({{{"json", json::object()}, {"go_away", true}}}),
         {kAudioHash, kFileHash}, "LUMEK did not answer: error sending request for url ({url}/verify/" + kFileHash + ")", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryPeer fresh;
        fresh.script(c.replies);
        auto result = run_to_end(lumek::lookup(c.hashes, "AAAA", {fresh.url(), fresh.public_key()}, test::test_tls()));
        ASSERT_FALSE(result);
        std::string expected = c.error;
        if (const auto at = expected.find("{url}"); at != std::string::npos) expected.replace(at, 5, fresh.url());
        EXPECT_EQ(result.error(), expected);
        EXPECT_EQ(fresh.requests().size(), c.requests);
    }
}

TEST(LookupUnreachable, NamesTheFirstRequest) {
    // Nothing listens on this port, so every connection is refused.
    const std::string base = "http://127.0.0.1:" + std::to_string(test::unused_loopback_port());

    // "bad" is skipped without a request, so the error names kAudioHash, the first hash actually
    // asked for.
    auto by_hash = run_to_end(lookup({"bad", kAudioHash, kFileHash}, "AAAA", {base, ""}, test::test_tls()));
    ASSERT_FALSE(by_hash);
    EXPECT_EQ(by_hash.error(), "LUMEK did not answer: error sending request for url (" + base + "/verify/" + kAudioHash + ")");
    // With no usable hash, /match is the first request and the one named.
    auto by_sound = run_to_end(lookup({"bad"}, "AAAA", {base, ""}, test::test_tls()));
    ASSERT_FALSE(by_sound);
    EXPECT_EQ(by_sound.error(), "LUMEK did not answer: error sending request for url (" + base + "/match)");
}

// A registry that closes every connection after its reply without saying so:
// the client may find out only when its next request on it fails.
TEST(LookupOnARegistryThatClosesSilently, LosesNoLookupOneAtATimeOrInParallel) {
    TempDir folder;
    TestCertificates certificates(folder.path());
    const TlsClientContext trust = TlsClientContext::load({certificates.ca.string()});
    constexpr int kOneAtATime = 30;
    constexpr int kInParallel = 50;
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        RegistryPeer::Options options;
        if (tls) options = {certificates.server_cert, certificates.server_key, ""};
        // Every reply is followed by the server closing the connection.
        options.close_after_reply = true;
        RegistryPeer peer(options);
        const std::string sound = fingerprint_of(3);
        peer.register_attestation({{"id", "a"}, {"hashes", {kAudioHash}}, {"fingerprint", sound}, {"statement", statement(1, "A")}});
        const RegistrySettings settings{peer.url(), peer.public_key()};
        // Each lookup asks two hashes and the fingerprint; only "a" can match, found both by hash
        // and by sound, so one exact entry and an empty recording are expected.
        auto one = [&]() { return lumek::lookup({kAudioHash, kFileHash}, sound, settings, trust); };
        std::map<std::string, int> failures;
        // Tallies failures by error text, or by the dump of an unexpected result, so the final
        // check lists every distinct failure with its count.
        auto count = [&](const Result<json>& result) {
            if (!result) ++failures[result.error()];
            else if ((*result)["exact"].size() != 1 || (*result)["recording"].size() != 0) ++failures[result->dump()];
        };

        for (int i = 0; i < kOneAtATime; ++i) count(run_to_end(one()));

        // 50 lookups spawned on one io_context and run together on this thread.
        boost::asio::io_context io;
        std::vector<std::optional<Result<json>>> parallel(kInParallel);
        for (auto& slot : parallel) {
            boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { slot.emplace(co_await one()); },
                                  test::detail::rethrow);
        }
        io.run();
        for (const auto& slot : parallel) count(*slot);

        // An empty map means that no lookup, run alone or in parallel, failed.
        EXPECT_EQ(failures, (std::map<std::string, int>{}));
    }
}

TEST(LookupOverTls, TrustedCertificateAnswersAnUntrustedOneDoesNot) {
    TempDir folder;
    TestCertificates certificates(folder.path());
    RegistryPeer peer({certificates.server_cert, certificates.server_key, ""});
    const json a = peer.register_attestation({{"id", "a"}, {"hashes", {kAudioHash}}, {"statement", statement(1, "A")}});
    const RegistrySettings settings{peer.url(), peer.public_key()};

    auto trusted =
        run_to_end(lookup({kAudioHash}, std::nullopt, settings, TlsClientContext::load({certificates.ca.string()})));
    ASSERT_TRUE(trusted) << trusted.error();
    ASSERT_EQ((*trusted)["exact"].size(), 1u);
    EXPECT_TRUE((*trusted)["exact"][0]["holds"]);

    auto untrusted = run_to_end(lookup({kAudioHash}, std::nullopt, settings, test::test_tls()));
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error(),
              "LUMEK did not answer: error sending request for url (" + peer.url() + "/verify/" + kAudioHash + ")");

    // The fingerprint sent on to a plain http service on this machine, whose
    // unsigned reply would be taken for the registry's.
    RegistryPeer plain;
    // The TLS registry answers /match with a 307 to plain http, which would keep the POST body.
    peer.script(json::array({{{"status", 307}, {"headers", {{"location", plain.url() + "/match"}}}}}));
    auto redirected =
        run_to_end(lookup({}, "AAAAAA==", settings, TlsClientContext::load({certificates.ca.string()})));
    ASSERT_FALSE(redirected);
    // Refused at the redirect; the plain service got nothing.
    EXPECT_EQ(redirected.error(), "LUMEK did not answer: error following redirect for url (" + peer.url() + "/match)");
    EXPECT_TRUE(plain.requests().empty());
}

TEST(LookupWithoutTls, AContextThatCouldNotBeSetUpAnswersWhyAndSendsNothing) {
    RegistryPeer peer;
    // Loading a missing authority file returns a context instead of throwing; the failure only
    // appears when lookup tries to use it.
    const TlsClientContext broken = TlsClientContext::load({"/nonexistent/lumek-test-authority.pem"});
    auto result = run_to_end(lookup({kAudioHash}, "AAAAAA==", {peer.url(), peer.public_key()}, broken));
    ASSERT_FALSE(result);
    // The failure is reported as a TLS setup error before any request, even though the registry
    // address is plain http.
    EXPECT_THAT(result.error(), ::testing::StartsWith("could not set up TLS: "));
    EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace lumek
