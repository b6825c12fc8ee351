// The registry lookup behind the `lookup` command: every well-formed hash is
// asked at /verify/<hash>, the fingerprint at /match, every registration that
// comes back is checked, repeats of an identifier are dropped across both
// phases in order of arrival, and each list is put in order of attestation
// time. The answer is the LookupResult: {"exact":[...],"iscc":...,"recording":[...]}.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lumek/result.hpp"
#include "registry/http_client.hpp"
#include "registry/registry_settings.hpp"

namespace lumek {

// Fails with "LUMEK did not answer: <client text>" when a request could not be
// sent, "error decoding response body" when a reply is not one JSON value, and
// with a MatchReply's `error` text as it came. `extra_trust` is for tests.
boost::asio::awaitable<Result<nlohmann::json>> lookup(std::vector<std::string> hashes,
                                                      std::optional<std::string> fingerprint,
                                                      RegistrySettings settings);
// The same, trusting `extra_trust` as well (no default argument: GCC 12 destroys
// a coroutine's defaulted arguments twice).
boost::asio::awaitable<Result<nlohmann::json>> lookup(std::vector<std::string> hashes,
                                                      std::optional<std::string> fingerprint,
                                                      RegistrySettings settings, ExtraTrust extra_trust);

// A hash is asked for only when it is 64 ASCII hexadecimal digits, in either case.
bool is_well_formed_hash(std::string_view hash);

}  // namespace lumek
