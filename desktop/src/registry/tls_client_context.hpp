// The TLS set-up that every HTTPS request of the process shares: one client
// context with the system's trust store (and a test's extra authority), TLS
// 1.2 at least, peers verified. Reading and parsing the trust store costs
// tens of milliseconds of CPU and reads files, so it is done once, by the
// program's start before the runtime takes calls, and the context is handed
// to the lookup command as the other services are. Each HttpClient still
// makes its own connections from it; the host name each connection checks and
// the name it indicates are its own, not the context's.
//
// Threads: load() blocks on the file system; run it off the runtime's
// threads. A loaded context is never changed again, and may be copied and
// used from any thread at once (copies share the one context).
#pragma once

#include <memory>
#include <string>

#include "lumek/result.hpp"

namespace boost::asio::ssl {
class context;
}

namespace lumek {

// Certificates trusted in addition to the system store. The program never
// sets it; tests set it to trust the authority of their own TLS peer.
struct ExtraTrust {
    std::string ca_file;  // PEM file; empty: the system store alone
};

class TlsClientContext {
public:
    // Never fails: a context that could not be set up (an extra authority
    // that cannot be read, a TLS library that refuses the settings) keeps
    // why, as "could not set up TLS" or "could not set up TLS: <reason>", and
    // every client made from it fails with that text.
    static TlsClientContext load(const ExtraTrust& extra_trust = {});

    // The context, or why there is none. Callers only make streams from it.
    Result<std::shared_ptr<boost::asio::ssl::context>> context() const;

private:
    std::shared_ptr<boost::asio::ssl::context> context_;
    std::string failure_;
};

}  // namespace lumek
