// The five command bodies. The dispatcher starts each as a task of its own on
// the runtime and answers the call once with what the body gives (see
// commands/answer.hpp). Every body first reads its arguments through the
// argument decoder, in the order the page's table gives them; the first that
// fails is its outcome. No body keeps anything between calls.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/command_settings.hpp"
#include "core/invocation.hpp"
#include "core/runtime.hpp"
#include "lumek/analysis/analysis_job.hpp"
#include "lumek/analysis/analysis_services.hpp"
#include "lumek/result.hpp"
#include "registry/tls_client_context.hpp"

namespace lumek {

// A whole file as read_audio answers it, and its place in the analysis jobs'
// memory budget, held until the bytes have been handed on with the answer.
struct FileBytes {
    std::vector<std::uint8_t> bytes;
    MemoryReservation memory;
};

// `path`: the analysis job's record of the file, or the job's own error text,
// or the blocking pool's join-failure text. The job runs on `runtime`'s
// blocking pool; `runtime` and `analysis` outlive the command.
boost::asio::awaitable<Result<InspectRecord>> inspect_command(InvokeArguments arguments, Runtime& runtime,
                                                              const AnalysisServices& analysis);

// `path`: the whole file, read on `runtime`'s blocking pool, when its reported
// length is at most `size_limit` ("this file is over 1 GB" otherwise, and for
// a file that grows past the limit while read). The buffer is held against
// analysis.memory: a file that does not fit beside the other jobs gives
// "Cannot allocate memory (os error 12)". File errors are the system's texts;
// a job that could not complete gives "background task failed".
boost::asio::awaitable<Result<FileBytes>> read_audio_command(InvokeArguments arguments, std::uint64_t size_limit,
                                                             Runtime& runtime, const AnalysisServices& analysis);

// `hashes`, `fingerprint`: the registry's LookupResult. `tls` is the process's
// one TLS client context, loaded before the runtime took calls.
boost::asio::awaitable<Result<nlohmann::json>> lookup_command(InvokeArguments arguments, RegistrySettings settings,
                                                              TlsClientContext tls);

// No arguments: the ManagerStatus, whatever License Manager answered; never fails.
boost::asio::awaitable<nlohmann::json> manager_command(LicenseManagerSettings settings);

// `path`, `title`, `kind`, `fingerprint`, `reservation`: the IssuedAttestation,
// or the exchange's error text, License Manager's own `error` text, the
// too-old text or "not registered".
boost::asio::awaitable<Result<nlohmann::json>> register_command(InvokeArguments arguments,
                                                                LicenseManagerSettings settings);

}  // namespace lumek
