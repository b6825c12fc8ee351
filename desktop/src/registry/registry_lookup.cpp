/*
 * Answers a registry lookup. One HttpClient, made on the coroutine's own executor, sends a GET
 * /verify/<hash> for each well-formed hash and then, given a non-empty fingerprint, one POST
 * /match, in that order. Every reply's list goes through a single Registrations object, which
 * checks each element against the registry key and drops identifiers already seen in any earlier
 * reply. So a registration found by hash is not repeated among the recording matches. The first
 * failed request ends the call with its error; otherwise both lists are sorted by attestation time
 * and returned with the match reply's ISCC code.
 */
#include "registry/registry_lookup.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "registry/attestation.hpp"
#include "core/json_text.hpp"

namespace lumek {
namespace {

namespace asio = boost::asio;

// The reply's body as one JSON value; failures as the command answers them.
Result<nlohmann::json> reply_value(Result<HttpReply> reply) {
    // The HTTP status is never looked at: a 404 with a JSON body is read like a 200. Only
    // transport failures get the prefix; a body read failure keeps the client's own text.
    return std::move(reply)
        .transform_error([](std::string text) { return "LUMEK did not answer: " + std::move(text); })
        .and_then([](HttpReply sent) { return std::move(sent.body); })
        .and_then([](const std::string& body) {
            return read_json(body).transform_error([](std::string) { return "error decoding response body"; });
        });
}

const nlohmann::json& list_at(const nlohmann::json& reply, const char* key) {
    // A static object, so the reference returned for a non-object reply, a missing key or a
    // non-list value stays valid after the call.
    static const nlohmann::json kEmpty = nlohmann::json::array();
    if (!reply.is_object()) return kEmpty;
    const auto it = reply.find(key);
    return it != reply.end() && it->is_array() ? *it : kEmpty;
}

// Identifiers seen in this call; a registration without a text `id` counts as
// having the identifier "".
class Registrations {
public:
    explicit Registrations(std::string_view public_key) : public_key_(public_key) {}

    // Checks every element first, then keeps those with an identifier not seen yet.
    void add(const nlohmann::json& list, std::vector<CheckedAttestation>& into) {
        std::vector<CheckedAttestation> checked;
        checked.reserve(list.size());
        for (const auto& element : list) checked.push_back(check_attestation(element, public_key_));
        for (auto& attestation : checked) {
            const auto id = attestation.find("id");
            // A non-text id, such as the number 5, also counts as "", so only the first such
            // registration of the whole call is kept.
            std::string identifier = id != attestation.end() && id->is_string() ? id->get<std::string>() : "";
            // On a duplicate the earlier one wins, so an exact match shadows the same identifier
            // among the recording matches.
            if (seen_.insert(std::move(identifier)).second) into.push_back(std::move(attestation));
        }
    }

private:
    // Views the caller's text, which must outlive this object; in lookup that is the settings held
    // in the coroutine frame.
    std::string_view public_key_;
    // Shared by every add call, so duplicates are found across both lists, not just within one
    // reply.
    std::set<std::string> seen_;
};

}  // namespace

bool is_well_formed_hash(std::string_view hash) {
    // Exactly 64 hex digits in either case; 63 characters or a "g" fails.
    return hash.size() == 64 && std::all_of(hash.begin(), hash.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

asio::awaitable<Result<nlohmann::json>> lookup(std::vector<std::string> hashes, std::optional<std::string> fingerprint,
                                               RegistrySettings settings, TlsClientContext tls) {
    auto client = HttpClient::make(co_await asio::this_coro::executor, tls);
    if (!client) co_return fail(std::move(client).error());

    Registrations registrations(settings.public_key_base64);
    std::vector<CheckedAttestation> exact;
    std::vector<CheckedAttestation> recording;
    nlohmann::json iscc = nullptr;

    for (const auto& hash : hashes) {
        // A malformed hash is skipped silently rather than failing the call.
        if (!is_well_formed_hash(hash)) continue;
        auto reply = reply_value(co_await client->get(settings.base_address + "/verify/" + hash));
        // The first failure ends the call, and later hashes are not asked for.
        if (!reply) co_return std::move(reply);
        registrations.add(list_at(*reply, "attestations"), exact);
    }

    // An empty fingerprint is treated as none, and no match request is sent.
    if (fingerprint && !fingerprint->empty()) {
        const std::string body = write_json(nlohmann::json{{"fingerprint", *fingerprint}});
        auto reply = reply_value(co_await client->post_json(settings.base_address + "/match", body));
        if (!reply) co_return std::move(reply);
        if (reply->is_object()) {
            // Only a text error fails the call; an error of another JSON type is ignored and the
            // matches are still read.
            if (const auto error = reply->find("error"); error != reply->end() && error->is_string())
                co_return fail(error->get<std::string>());
            // Taken as it is, whatever its JSON type; it stays null when the key is absent.
            if (const auto code = reply->find("iscc_audio"); code != reply->end()) iscc = *code;
        }
        registrations.add(list_at(*reply, "matches"), recording);
    }

    // Sorting runs after de-duplication; the stable sort keeps reply order among equal times.
    sort_attestations(exact);
    sort_attestations(recording);
    nlohmann::json result = nlohmann::json::object();
    result["exact"] = std::move(exact);
    result["iscc"] = std::move(iscc);
    result["recording"] = std::move(recording);
    co_return result;
}

}  // namespace lumek
