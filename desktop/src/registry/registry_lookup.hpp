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
// with a MatchReply's `error` text as it came; with `tls`'s own text, before any
// request, when it could not be set up. `tls` is the process's (tests load
// their own, with their extra authority).
boost::asio::awaitable<Result<nlohmann::json>> lookup(std::vector<std::string> hashes,
                                                      std::optional<std::string> fingerprint,
                                                      RegistrySettings settings, TlsClientContext tls);

// A hash is asked for only when it is 64 ASCII hexadecimal digits, in either case.
bool is_well_formed_hash(std::string_view hash);

}  // namespace lumek
