// The `lookup` command: its two arguments, then the registry lookup.
#include <tuple>

#include "commands/arguments.hpp"
#include "commands/commands.hpp"
#include "registry/registry_lookup.hpp"

namespace lumek {

// Reads hashes as a list of strings, then fingerprint as a string or null; if either fails, no
// lookup is made.
boost::asio::awaitable<Result<nlohmann::json>> lookup_command(InvokeArguments arguments, RegistrySettings settings,
                                                              TlsClientContext tls) {
    auto read = read_arguments(arguments, "lookup", argument::TextList{"hashes"}, argument::TextOrNull{"fingerprint"});
    if (!read) co_return fail(std::move(read).error());
    // Each std::get moves out a different element of the one tuple, so neither is used after its
    // move.
    co_return co_await lookup(std::get<0>(std::move(*read)), std::get<1>(std::move(*read)), std::move(settings),
                              std::move(tls));
}

}  // namespace lumek
