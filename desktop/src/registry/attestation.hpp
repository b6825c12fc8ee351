// The check every registration from the registry goes through before the page
// may show it, and the order in which registrations are shown.
//
// A registration carries a statement text signed with the registry's Ed25519
// key. The check never fails: whatever is wrong with a registration shows only
// in the two keys it sets on its copy, `holds` (the signature proves the
// statement against the registry key) and `s` (the statement parsed as JSON).
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumek {

// A registry list element with `holds` and `s` set; every other key is the
// element's own. Always a JSON object.
using CheckedAttestation = nlohmann::json;

// The time given to a registration whose statement has no readable
// `attested_at`, so that it sorts after every dated one.
inline constexpr std::uint64_t kNoAttestationTime = std::numeric_limits<std::uint64_t>::max();

// Checks one element of a registry list against the registry public key (its
// standard base64 text, 44 characters). Sets on a copy of the element:
//   `holds`: true only when `signature` is standard base64 of 64 bytes,
//            `public_key` is exactly the registry key's text, and the signature
//            verifies over the UTF-8 bytes of `statement` (plain Ed25519, the
//            cofactorless equation, S below the group order, no small-order
//            checks); a registry key that is not 32 bytes of base64 or not a
//            point makes every check false;
//   `s`:     `statement` parsed as one JSON value; null when it is a text that
//            does not parse; the empty object when there is no text statement.
// A null element is taken as an empty object. Any other element that is not an
// object (a text, a number, a list) cannot carry the keys: it is answered as
// an object holding only `holds` false and `s` the empty object.
CheckedAttestation check_attestation(const nlohmann::json& element, std::string_view registry_public_key_base64);

// The sort key: `s.attested_at` when it is an unsigned integer as the JSON
// reader gives one for a number written without sign, fraction or exponent;
// kNoAttestationTime in every other case.
std::uint64_t read_attested_at(const CheckedAttestation& attestation);

// Stable, ascending by read_attested_at: equal times keep their order.
void sort_attestations(std::vector<CheckedAttestation>& attestations);

}  // namespace lumek
