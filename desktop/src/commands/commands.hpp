// The five command bodies. The dispatcher starts each as a task of its own on
// the shared runtime; every body reads its arguments through the argument
// decoder and answers exactly once through the invocation's resolver.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/invocation.hpp"
#include "core/settings.hpp"
#include "lumek/analysis/analysis_services.hpp"

namespace lumek {

// `analysis` outlives the command (it is the process's).
boost::asio::awaitable<void> inspect_command(Invocation invocation, const AnalysisServices& analysis);
// read_audio's buffer is held against analysis.memory too: a file that does
// not fit beside the other jobs is answered "Cannot allocate memory (os error 12)".
boost::asio::awaitable<void> read_audio_command(Invocation invocation, std::uint64_t size_limit,
                                               const AnalysisServices& analysis);
boost::asio::awaitable<void> lookup_command(Invocation invocation, RegistrySettings settings);
boost::asio::awaitable<void> manager_command(InvokeResolver resolver, LicenseManagerSettings settings);
boost::asio::awaitable<void> register_command(Invocation invocation, LicenseManagerSettings settings);

}  // namespace lumek
