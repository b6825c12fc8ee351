// The `lookup` command: its two arguments, then the registry lookup.
#include "commands/arguments.hpp"
#include "commands/commands.hpp"
#include "core/json_text.hpp"
#include "registry/registry_lookup.hpp"

namespace lumek {

namespace {
constexpr const char* kCommand = "lookup";
}  // namespace

boost::asio::awaitable<void> lookup_command(Invocation invocation, RegistrySettings settings) {
    auto hashes = read_text_list_argument(invocation, kCommand, "hashes");
    if (!hashes) {
        std::move(invocation.resolver).reject(std::move(hashes).error());
        co_return;
    }
    auto fingerprint = read_text_or_null_argument(invocation, kCommand, "fingerprint");
    if (!fingerprint) {
        std::move(invocation.resolver).reject(std::move(fingerprint).error());
        co_return;
    }
    auto result = co_await lookup(std::move(hashes).value(), std::move(fingerprint).value(), std::move(settings));
    if (!result) {
        std::move(invocation.resolver).reject(std::move(result).error());
        co_return;
    }
    std::move(invocation.resolver).resolve_json(write_json(*result));
}

}  // namespace lumek
