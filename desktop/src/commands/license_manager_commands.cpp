// `manager` and `register`: the two commands that talk to License Manager.
#include <optional>
#include <string>

#include "commands/arguments.hpp"
#include "commands/commands.hpp"
#include "core/json_text.hpp"
#include "license_manager/exchange.hpp"

namespace lumek {
namespace {

using nlohmann::json;

constexpr const char* kTooOld = "this LUMEK License Manager is too old to register recordings: install the new one";
constexpr const char* kNotRegistered = "not registered";

// A reply's value under `key`; null when the reply is no object or lacks it.
json value_under(const json& reply, const char* key) {
    if (!reply.is_object()) return nullptr;
    const auto found = reply.find(key);
    return found == reply.end() ? json(nullptr) : *found;
}

json status_request() { return json::object({{"op", "status"}}); }

json manager_status(const Result<json>& reply) {
    if (!reply) return json::object({{"error", reply.error()}, {"running", false}});
    return json::object({{"account", value_under(*reply, "account")},
                         {"enrolled", value_under(*reply, "enrolled")},
                         {"handle", value_under(*reply, "handle")},
                         {"running", true}});
}

// Everything passes as the page gave it: the path is not looked at, the
// title and kind are checked against no list.
json attest_request(std::string path, std::string title, std::string kind, std::optional<std::string> fingerprint,
                    json reservation) {
    return json::object({
        {"fingerprint", fingerprint ? json(std::move(*fingerprint)) : json(nullptr)},
        {"from", "LUMEK Fingerprint"},
        {"kind", std::move(kind)},
        {"op", "attest"},
        {"path", std::move(path)},
        {"reservation", std::move(reservation)},
        {"title", std::move(title)},
    });
}

// The IssuedAttestation, or why there is none. The rules are tried in order.
Result<json> issued_attestation(const json& reply) {
    const json type = value_under(reply, "type");
    if (type.is_string() && type.get_ref<const std::string&>() == "attested") return value_under(reply, "attestation");
    const json error = value_under(reply, "error");
    if (!error.is_string()) return fail(kNotRegistered);
    const auto& text = error.get_ref<const std::string&>();
    if (text == "unknown service") return fail(kTooOld);
    return fail(text);
}

}  // namespace

boost::asio::awaitable<void> manager_command(InvokeResolver resolver, LicenseManagerSettings settings) {
    auto reply = co_await exchange_with_license_manager(status_request(), settings.endpoint, settings.connect_timeout,
                                                        settings.status_reply_timeout);
    std::move(resolver).resolve_json(write_json(manager_status(reply)));
}

boost::asio::awaitable<void> register_command(Invocation invocation, LicenseManagerSettings settings) {
    constexpr const char* command = "register";
    auto path = read_text_argument(invocation, command, "path");
    if (!path) co_return std::move(invocation.resolver).reject(std::move(path).error());
    auto title = read_text_argument(invocation, command, "title");
    if (!title) co_return std::move(invocation.resolver).reject(std::move(title).error());
    auto kind = read_text_argument(invocation, command, "kind");
    if (!kind) co_return std::move(invocation.resolver).reject(std::move(kind).error());
    auto fingerprint = read_text_or_null_argument(invocation, command, "fingerprint");
    if (!fingerprint) co_return std::move(invocation.resolver).reject(std::move(fingerprint).error());
    auto reservation = read_any_argument(invocation, command, "reservation");
    if (!reservation) co_return std::move(invocation.resolver).reject(std::move(reservation).error());

    json request = attest_request(std::move(*path), std::move(*title), std::move(*kind), std::move(*fingerprint),
                                  std::move(*reservation));
    auto reply = co_await exchange_with_license_manager(std::move(request), settings.endpoint,
                                                        settings.connect_timeout, settings.attest_reply_timeout);
    if (!reply) co_return std::move(invocation.resolver).reject(std::move(reply).error());

    auto attestation = issued_attestation(*reply);
    if (!attestation) co_return std::move(invocation.resolver).reject(std::move(attestation).error());
    std::move(invocation.resolver).resolve_json(write_json(*attestation));
}

}  // namespace lumek
