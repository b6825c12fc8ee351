/*
 * Runs lookup_command through answer_once against a RegistryPeer holding one registration,
 * checking that malformed arguments become Error answers with exact texts and that usable ones
 * give a Json answer. The peer sees one request in all, from the single-hash case: bad arguments
 * and an empty question send nothing.
 */
#include <gtest/gtest.h>

#include "commands/answer.hpp"
#include "commands/commands.hpp"
#include "core/json_text.hpp"
#include "registry_peer.hpp"
#include "run_to_end.hpp"
#include "test_tls.hpp"

namespace lumek {
namespace {

using nlohmann::json;
using test::RegistryPeer;

// The command body: arguments first, then the same answer as the core.
TEST(LookupCommand, ReadsItsArgumentsAndAnswersJsonText) {
    RegistryPeer peer;
    const std::string hash(64, 'a');
    peer.register_attestation({{"id", "a"}, {"hashes", {hash}}, {"statement", {{"attested_at", 1}}}});
    struct Case {
        const char* name;
        json arguments;
        Answer::Kind kind;
        // Where the text is empty, the answer is parsed and its first exact entry must be the
        // registration "a".
        std::string text;  // empty: checked below
    };
    const Case cases[] = {
        {"no hashes", json::object(), Answer::Kind::Error,
         "invalid args `hashes` for command `lookup`: command lookup missing required key hashes"},
        {"a number among the hashes", {{"hashes", {hash, 1}}}, Answer::Kind::Error,
         "invalid args `hashes` for command `lookup`: invalid type: integer `1`, expected a string"},
        {"a fingerprint that is a number", {{"hashes", json::array()}, {"fingerprint", 5}}, Answer::Kind::Error,
         "invalid args `fingerprint` for command `lookup`: invalid type: integer `5`, expected a string"},
        {"nothing to ask", {{"hashes", json::array()}, {"fingerprint", nullptr}}, Answer::Kind::Json,
         R"({"exact":[],"iscc":null,"recording":[]})"},
        {"one hash", {{"hashes", {hash}}}, Answer::Kind::Json, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer;
        // The resolver's lambda moves the delivered Answer into answer, which is then checked.
        test::run_to_end(answer_once(lookup_command(c.arguments, {peer.url(), peer.public_key()}, test::test_tls()),
                                     InvokeResolver([&](Answer a) { answer = std::move(a); })));
        EXPECT_EQ(answer.kind, c.kind);
        if (!c.text.empty()) EXPECT_EQ(answer.text, c.text);
        else EXPECT_EQ(read_json(answer.text).value()["exact"][0]["id"], "a");
    }
    EXPECT_EQ(peer.requests().size(), 1u);
}

}  // namespace
}  // namespace lumek
