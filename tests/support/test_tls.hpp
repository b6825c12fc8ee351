// The TLS client context tests hand to the lookups and commands, the system's
// trust store alone, loaded once as the program loads its own. Tests of a TLS
// peer load one of their own that trusts its authority as well.
#pragma once

#include "registry/tls_client_context.hpp"

namespace lumek::test {

inline const TlsClientContext& test_tls() {
    static const TlsClientContext& tls = *new TlsClientContext(TlsClientContext::load());
    return tls;
}

}  // namespace lumek::test
