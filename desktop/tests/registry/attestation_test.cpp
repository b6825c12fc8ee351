/*
 * Tests `check_attestation`, which takes a registration element and the registry key text. It
 * returns the element with "holds" (whether the signature verifies under exactly that key) and "s"
 * (the statement text parsed as JSON). The `AttestationCheck` fixture signs statements with a
 * `TestKey` and names that key in each element, so a test breaks one field and checks the verdict.
 * The Ed25519 tests cover published vectors, small-order keys and the cofactorless equation. The
 * last tests cover `read_attested_at` and the stable order of `sort_attestations`.
 */
#include "registry/attestation.hpp"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/sha.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "lumek/base64.hpp"
#include "test_key.hpp"

namespace lumek {
namespace {

using nlohmann::json;
using test::from_hex;
using test::TestKey;

// The signature covers these exact bytes, so tests that change one character or the spacing must
// fail even where the parsed value is the same.
const std::string kStatement =
    R"({"attested_at":1700000000000,"handle":"ada","kind":"track","reservation":{"policy":null,"train_ai":"n"},)"
    R"("title":"Tide","via":"account"})";

// Calls `value()` on the read result, so a text that is not JSON ends the test with an exception
// instead of yielding a quiet empty value.
json parsed(std::string_view text) { return read_json(text).value(); }

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The base64 letter one above `c`: in a last letter whose unused bits are zero,
// this sets one of them and leaves the decoded bits as they were.
char with_unused_bit_set(char c) {
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Example: 'A' is at index 0 and gives 'B' at index 1; 'Q' is at 16 and gives 'R' at 17. A
    // final letter with 4 unused bits sits at a multiple of 16, and one with 2 unused bits at a
    // multiple of 4, so "| 1" changes only an unused bit. An input already at an odd index comes
    // back unchanged.
    return kAlphabet[kAlphabet.find(c) | 1];
}

class AttestationCheck : public ::testing::Test {
protected:
    TestKey registry;
    // Initialised after `registry` because members start in declaration order; swapping the two
    // lines would read a key that does not exist yet.
    std::string registry_key = registry.public_key_base64();

    // Builds an element that should hold: the statement signed by the registry key, with that same
    // key text named in "public_key".
    json registration(const std::string& statement) const {
        return {{"id", "r1"},
                {"statement", statement},
                {"signature", registry.sign_base64(statement)},
                {"public_key", registry_key}};
    }
    json check(const json& element) const { return check_attestation(element, registry_key); }
};

// Seeds a `TestKey` from each vector's secret, which must reproduce the listed key and signature.
// The check must then accept the signature and reject it once a single bit changes.
TEST(Ed25519Vectors, RfcTestVectorsHoldAndABitFlipFails) {
    struct Vector {
        const char* secret;
        const char* public_key;
        const char* message;
        const char* signature;
    };
    const Vector vectors[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
         "24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302a"
         "eeb00d291612bb0c00"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed2"
         "8dc027beceea1ec40a"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.public_key);
        // The check compares key text, so the raw 32 key bytes are put in the base64 form that the
        // registry key uses.
        const std::string key = encode_base64(from_hex(v.public_key));
        auto signature = from_hex(v.signature);
        // The seed gives the same key and, Ed25519 being deterministic, the same signature.
        TestKey from_seed(from_hex(v.secret));
        ASSERT_EQ(from_seed.public_key_base64(), key);
        ASSERT_EQ(from_seed.sign(as_text(from_hex(v.message))), signature);

        json element = {{"statement", as_text(from_hex(v.message))},
                        {"signature", encode_base64(signature)},
                        {"public_key", key}};
        // The key appears both in the element and as the registry key, so only the signature
        // decides the result.
        EXPECT_TRUE(check_attestation(element, key)["holds"]);
        // Byte 10 lies in the first 32 bytes of the 64-byte signature, the R half, so S is left
        // untouched.
        signature[10] ^= 0x01;
        element["signature"] = encode_base64(signature);
        EXPECT_FALSE(check_attestation(element, key)["holds"]);
    }
}

// Checks that the result is the input element plus "holds" and "s". Unrelated keys such as "match"
// and "extra" pass through unchanged.
TEST_F(AttestationCheck, SignedRegistrationHoldsAndKeepsItsOtherKeys) {
    json element = registration(kStatement);
    element["match"] = {{"at_seconds", 1.5}, {"overlap_seconds", 12.0}, {"mean_differing_bits", 2.25}};
    element["extra"] = json::array({1, "two"});

    json expected = element;
    expected["holds"] = true;
    expected["s"] = parsed(kStatement);
    EXPECT_EQ(check(element), expected);
}

TEST_F(AttestationCheck, ChangedStatementFailsButIsStillParsed) {
    // Changing one letter of the title keeps the text valid JSON, so "s" can still be compared
    // while the signature breaks.
    const std::string changed_char =
        std::string(kStatement).replace(kStatement.find("Tide"), 4, "Tido");
    // `write_json` output "{…" becomes "{ …" after the insert and "{\n …" after the replace. The
    // parsed value is the same, but the signed bytes differ.
    const std::string respaced = write_json(parsed(kStatement)).insert(1, " ").replace(0, 1, "{\n");
    for (const std::string& statement : {changed_char, respaced}) {
        SCOPED_TRACE(statement);
        json element = registration(kStatement);
        element["statement"] = statement;
        const json checked = check(element);
        EXPECT_FALSE(checked["holds"]);
        EXPECT_EQ(checked["s"], parsed(statement));
    }
}

// Signatures that a lenient decoder or verifier would accept as the real one.
TEST_F(AttestationCheck, SignatureOnlyInItsOneCanonicalForm) {
    // A statement whose signature text has both "+" and "/", so that swapping in
    // the URL-safe letters keeps the bytes a lenient decoder would give.
    std::string statement;
    std::string good;
    // Ed25519 gives one signature per text, so each extra trailing space yields a new signature.
    // The loop stops at the first one whose base64 holds both '+' and '/'.
    for (int i = 0; good.find('+') == std::string::npos || good.find('/') == std::string::npos; ++i) {
        statement = kStatement + std::string(static_cast<std::size_t>(i), ' ');
        good = registry.sign_base64(statement);
    }
    // Establishes that the unaltered signature holds, so every failure below comes from its one
    // change.
    ASSERT_TRUE(check(registration(statement))["holds"]);

    // A 64-byte signature: bytes 0 to 31 are R and bytes 32 to 63 are S.
    std::vector<std::uint8_t> bytes = *decode_base64_strict(good);
    auto replaced = [&](char from, char to) {
        std::string text = good;
        for (char& c : text)
            if (c == from) c = to;
        return text;
    };
    std::vector<std::uint8_t> s_plus_l = bytes;
    // L = 2^252 + 27742317777372353535851937790883648493, little-endian.
    const std::vector<std::uint8_t> order = from_hex(
        "edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    // Adds the group order to S as a 32-byte little-endian sum with carry, and drops the final
    // carry. The result is the same scalar modulo L, which only a verifier that skips the S < L
    // test would accept.
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned sum = s_plus_l[32 + i] + order[i] + carry;
        s_plus_l[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    // 64 bytes make 88 letters: 63 bytes fill 84 letters, and the last byte takes letters 84 and
    // 85 followed by "==". Letter 85 therefore holds 4 unused bits.
    std::string unused_bits = good;  // 64 bytes end in "X==", X carrying 4 unused bits
    unused_bits[85] = with_unused_bit_set(good[85]);
    auto shorter = bytes;
    shorter.pop_back();
    auto longer = bytes;
    longer.push_back(0);

    // Each case keeps the decoded bytes or the value close to the real signature, yet must fail.
    // Only the padded, unbroken, standard-alphabet text of exactly 64 bytes with S below L may
    // verify.
    const std::pair<const char*, json> cases[] = {
        {"no padding", good.substr(0, 86)},
        {"line break", good.substr(0, 76) + "\n" + good.substr(76)},
        {"blank", good.substr(0, 40) + " " + good.substr(40)},
        {"dash for plus", replaced('+', '-')},
        {"underscore for slash", replaced('/', '_')},
        {"non-zero unused bits", unused_bits},
        {"63 bytes", encode_base64(shorter)},
        {"65 bytes", encode_base64(longer)},
        {"S + L", encode_base64(s_plus_l)},
        {"number", 5},
        {"null", nullptr},
    };
    for (const auto& [name, signature] : cases) {
        SCOPED_TRACE(name);
        json element = registration(statement);
        element["signature"] = signature;
        const json checked = check(element);
        EXPECT_FALSE(checked["holds"]);
        // Even with the proof refused, "s" is still the parsed statement.
        EXPECT_EQ(checked["s"], parsed(statement));
    }
    // An element with no signature key at all fails the same way.
    json unsigned_element = registration(statement);
    unsigned_element.erase("signature");
    EXPECT_FALSE(check(unsigned_element)["holds"]);
}

TEST_F(AttestationCheck, PublicKeyMustBeTheRegistryKeyText) {
    const TestKey other;
    // 32 bytes make 44 letters: 30 bytes fill 40 letters, and the last 2 bytes take letters 40 to
    // 42 followed by "=". Letter 42 therefore carries 2 unused bits, so it decodes to the
    // registry's bytes in a different text.
    std::string other_text = registry_key;  // 32 bytes end in "XY=", Y carrying 2 unused bits
    other_text[42] = with_unused_bit_set(other_text[42]);

    const std::pair<const char*, json> cases[] = {
        {"absent", json()},  // erased below
        {"null", nullptr},
        {"another key", other.public_key_base64()},
        {"with a blank", registry_key + " "},
        {"the same bytes in another text", other_text},
        {"number", 7},
    };
    for (const auto& [name, public_key] : cases) {
        SCOPED_TRACE(name);
        json element = registration(kStatement);
        // "absent" must remove the key, because assigning `json()` would store null, which the
        // "null" case already covers.
        if (std::string_view(name) == "absent") element.erase("public_key");
        else element["public_key"] = public_key;
        EXPECT_FALSE(check(element)["holds"]);
    }
    // Signed by another key that the registration names: still not the registry's.
    json foreign = registration(kStatement);
    foreign["signature"] = other.sign_base64(kStatement);
    foreign["public_key"] = other.public_key_base64();
    EXPECT_FALSE(check(foreign)["holds"]);
}

// Checks that "s" depends only on the statement text. An absent or non-string statement gives an
// empty object, a string that is not one JSON value gives null, and whitespace around a value is
// accepted. The signature decides "holds" separately.
TEST_F(AttestationCheck, StatementParsingIsIndependentOfTheProof) {
    struct Case {
        const char* name;
        json statement;  // null: absent
        bool holds;
        json s;
    };
    const Case cases[] = {
        {"no statement", json(), false, json::object()},
        {"statement not a text", json(5), false, json::object()},
        {"empty text, signed", "", true, nullptr},
        {"plain words, signed", "words", true, nullptr},
        {"a number, signed", "5", true, 5},
        {"trailing text, signed", "{} x", true, nullptr},
        {"whitespace around, signed", " \n{\"a\":1}\t", true, json{{"a", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Signs the case's text, or "" for cases that are not strings, so that the string cases
        // hold and the rest differ only in their statement.
        json element = registration(c.statement.is_string() ? c.statement.get<std::string>() : "");
        if (c.statement.is_null()) element.erase("statement");
        else element["statement"] = c.statement;
        const json checked = check(element);
        EXPECT_EQ(checked["holds"], c.holds);
        EXPECT_EQ(checked["s"], c.s);
    }
}

TEST_F(AttestationCheck, RegistrySentHoldsAndSAreReplaced) {
    // Carries no signature or key, so its own "holds": true and fake "s" must be replaced, not
    // trusted.
    json forged = {{"id", "f"}, {"statement", kStatement}, {"holds", true}, {"s", {{"attested_at", 0}}}};
    const json checked = check(forged);
    EXPECT_FALSE(checked["holds"]);
    EXPECT_EQ(checked["s"], parsed(kStatement));

    json genuine = registration(kStatement);
    genuine["holds"] = false;
    // The reverse: a genuine element's false "holds" and its string "s" are overwritten by the
    // real results.
    genuine["s"] = "mine";
    EXPECT_TRUE(check(genuine)["holds"]);
    EXPECT_EQ(check(genuine)["s"], parsed(kStatement));
}

// Null, and elements that cannot carry keys, all become the same object.
TEST_F(AttestationCheck, ElementsThatAreNotObjects) {
    // Null, scalars and arrays cannot carry keys, so each gives this fixed object, even an array
    // that wraps a valid registration.
    const json expected = {{"holds", false}, {"s", json::object()}};
    for (const json& element : {json(nullptr), json("text"), json(3), json(true), json::array({registration(kStatement)})}) {
        SCOPED_TRACE(element.dump());
        EXPECT_EQ(check(element), expected);
    }
}

TEST_F(AttestationCheck, UnusableRegistryKeyMakesEveryCheckFalse) {
    const json element = registration(kStatement);
    // The keys are: empty, 43 letters (padding removed), an extra "=", 31 decoded bytes, and text
    // that is not base64. The element names the same key, so only the key's usability decides the
    // result.
    for (const std::string& key : {std::string(), registry_key.substr(0, 43), registry_key + "=",
                                   encode_base64(std::vector<std::uint8_t>(31, 7)), std::string("not base64 at all!!")}) {
        SCOPED_TRACE(key);
        json named = element;
        named["public_key"] = key;
        const json checked = check_attestation(named, key);
        EXPECT_FALSE(checked["holds"]);
        EXPECT_EQ(checked["s"], parsed(kStatement));
    }
}

// Keys of small order are points like any other: the check does not refuse
// them, but it takes only their one canonical encoding, and it uses the
// equation without the cofactor. With A of small order, [S]B - [k]A is [S]B
// or [S]B minus a small-order point, so the signature (R = B, S = 1) holds
// exactly when [k]A vanishes.
TEST(Ed25519Equation, SmallOrderKeysCofactorlessAndCanonical) {
    // The encoding of the base point, used below as R.
    const std::vector<std::uint8_t> base_point =
        from_hex("5866666666666666666666666666666666666666666666666666666666666666");
    // The signature is R = base point and S = 1: byte 32 is the low byte of S in little-endian,
    // and the other S bytes are zero.
    std::vector<std::uint8_t> signature = base_point;
    signature.resize(64, 0);
    signature[32] = 1;

    // Computes k = SHA-512(R ‖ A ‖ M) read little-endian and reduced mod L. For an order-two key
    // A, [k]A vanishes exactly when k is even, so only its parity is returned.
    auto k_is_odd = [&](const std::vector<std::uint8_t>& key, const std::string& message) {
        std::vector<std::uint8_t> input(base_point);
        input.insert(input.end(), key.begin(), key.end());
        input.insert(input.end(), message.begin(), message.end());
        unsigned char digest[64];
        SHA512(input.data(), input.size(), digest);
        BIGNUM* k = BN_lebin2bn(digest, 64, nullptr);
        const auto order_bytes = from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
        BIGNUM* order = BN_lebin2bn(order_bytes.data(), 32, nullptr);
        BN_CTX* ctx = BN_CTX_new();
        BN_mod(k, k, order, ctx);
        const bool odd = BN_is_odd(k);
        BN_CTX_free(ctx);
        BN_free(order);
        BN_free(k);
        return odd;
    };
    // Names the key both in the element and as the registry key, so only the equation and the key
    // encoding decide.
    auto holds = [&](const std::vector<std::uint8_t>& key, const std::string& message) {
        const std::string key_text = encode_base64(key);
        const json element = {{"statement", message}, {"signature", encode_base64(signature)}, {"public_key", key_text}};
        return check_attestation(element, key_text)["holds"].get<bool>();
    };

    const auto identity = from_hex("0100000000000000000000000000000000000000000000000000000000000000");
    const auto identity_with_sign = from_hex("0100000000000000000000000000000000000000000000000000000000000080");
    const auto identity_y_above_p = from_hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    const auto order_two = from_hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    const auto order_two_with_sign = from_hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");

    int odd_seen = 0;
    int even_seen = 0;
    for (int i = 0; i < 16; ++i) {
        const std::string message = "statement " + std::to_string(i);
        SCOPED_TRACE(message);
        // For the identity, [k]A is always the identity, so the signature holds for every message.
        EXPECT_TRUE(holds(identity, message));
        // These encodings must be refused however k falls, because only the canonical encoding of
        // a point is taken.
        EXPECT_FALSE(holds(identity_with_sign, message));
        EXPECT_FALSE(holds(identity_y_above_p, message));
        const bool odd = k_is_odd(order_two, message);
        (odd ? odd_seen : even_seen) += 1;
        // With the cofactorless equation, the order-two key holds only for even k.
        EXPECT_EQ(holds(order_two, message), !odd);
        EXPECT_FALSE(holds(order_two_with_sign, message));
    }
    // Both parities occurred, so the cofactorless equation was really told apart.
    EXPECT_GT(odd_seen, 0);
    EXPECT_GT(even_seen, 0);
}

// An empty registry key means nothing holds, but the statement is still parsed, which is all
// `read_attested_at` and the sort use.
json dated(const std::string& id, const std::string& attested_at) {
    // Unsigned: only the parsed statement matters for the order.
    const std::string statement = attested_at.empty() ? R"({"title":"t"})" : R"({"attested_at":)" + attested_at + "}";
    return check_attestation(json{{"id", id}, {"statement", statement}}, "");
}

// Only a plain non-negative integer that fits below the maximum 64-bit value is read. The maximum
// itself, fractions, exponents, signs, strings, null and absence all give `kNoAttestationTime`.
TEST(AttestationTime, ReadOnlyFromANonNegativeIntegerText) {
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"0", 0},
        {"5", 5},
        {"1700000000000", 1700000000000},
        {"18446744073709551615", kNoAttestationTime},
        {"18446744073709551616", kNoAttestationTime},
        {"1.7e12", kNoAttestationTime},
        {"1700000000000.0", kNoAttestationTime},
        {"-1", kNoAttestationTime},
        {"-0", kNoAttestationTime},
        {"\"5\"", kNoAttestationTime},
        {"null", kNoAttestationTime},
        {"", kNoAttestationTime},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read_attested_at(dated("x", text)), expected);
    }
    // A statement that is a bare number or plain words, or an element that is null, has no
    // readable time.
    EXPECT_EQ(read_attested_at(check_attestation(json{{"statement", "5"}}, "")), kNoAttestationTime);
    EXPECT_EQ(read_attested_at(check_attestation(json{{"statement", "words"}}, "")), kNoAttestationTime);
    EXPECT_EQ(read_attested_at(check_attestation(json(nullptr), "")), kNoAttestationTime);
}

// Sorts by time, lowest first; unreadable times go last, and equal keys keep their given order.
// For example, a = 5, b = absent, c = 3 gives c, a, b. The maximum 64-bit value ties with absent,
// so b stays between a and d.
TEST(AttestationTime, SortIsStableAscendingWithUnreadableTimesLast) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> given;  // id, attested_at ("" absent)
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"5, absent, 3", {{"a", "5"}, {"b", ""}, {"c", "3"}}, {"c", "a", "b"}},
        {"0 first", {{"a", "9"}, {"b", "0"}}, {"b", "a"}},
        {"u64 max ties with absent",
         {{"a", ""}, {"b", "18446744073709551615"}, {"c", "7"}, {"d", ""}},
         {"c", "a", "b", "d"}},
        {"fraction, exponent, sign and text last",
         {{"a", "1.7e12"}, {"b", "2"}, {"c", "-1"}, {"d", "\"t\""}, {"e", "1"}},
         {"e", "b", "a", "c", "d"}},
        {"equal times keep their order", {{"x", "4"}, {"y", "4"}, {"z", "3"}}, {"z", "x", "y"}},
        {"one", {{"a", "1"}}, {"a"}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CheckedAttestation> list;
        for (const auto& [id, at] : c.given) list.push_back(dated(id, at));
        sort_attestations(list);
        std::vector<std::string> ids;
        for (const auto& a : list) ids.push_back(a["id"]);
        EXPECT_EQ(ids, c.expected);
    }
}

}  // namespace
}  // namespace lumek
