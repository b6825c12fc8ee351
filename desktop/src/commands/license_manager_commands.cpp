// `manager` and `register`: the two commands that talk to License Manager.
#include <optional>
#include <string>
#include <tuple>

#include "commands/arguments.hpp"
#include "commands/commands.hpp"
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

// The AttestRequest made of the five arguments, read in their order.
Result<json> read_attest_request(const InvokeArguments& arguments) {
    using namespace argument;
    return read_arguments(arguments, "register", Text{"path"}, Text{"title"}, Text{"kind"}, TextOrNull{"fingerprint"},
                          AnyValue{"reservation"})
        .transform([](auto values) { return std::apply(attest_request, std::move(values)); });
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

boost::asio::awaitable<json> manager_command(LicenseManagerSettings settings) {
    auto reply = co_await exchange_with_license_manager(status_request(), settings.endpoint, settings.connect_timeout,
                                                        settings.status_reply_timeout);
    co_return manager_status(reply);
}

boost::asio::awaitable<Result<json>> register_command(InvokeArguments arguments, LicenseManagerSettings settings) {
    auto request = read_attest_request(arguments);
    if (!request) co_return std::move(request);
    auto reply = co_await exchange_with_license_manager(std::move(request).value(), settings.endpoint,
                                                        settings.connect_timeout, settings.attest_reply_timeout);
    co_return std::move(reply).and_then(issued_attestation);
}

}  // namespace lumek
