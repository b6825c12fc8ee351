#include "registry/tls_client_context.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/ssl/context.hpp>

namespace lumek {
namespace {

namespace ssl = boost::asio::ssl;

// A file name of the hashed certificate folder: eight hexadecimal digits, a
// dot and a number ("a94d09e5.0"), as OpenSSL looks them up.
bool is_hashed_name(const std::string& name) {
    const auto dot = name.find('.');
    if (dot != 8 || dot + 1 == name.size()) return false;
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    return std::all_of(name.begin(), name.begin() + 8, hex) &&
           std::all_of(name.begin() + 9, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The system's trust store as OpenSSL's defaults name it (honouring
// SSL_CERT_FILE and SSL_CERT_DIR), read in full now. OpenSSL's own default
// consults the hashed folder lazily instead: it would open files there during
// a handshake, on the thread that runs it, whenever an issuer is not among the
// certificates already read (an intermediate the server sends, say). Reading
// the folder here trusts the same authorities with no file work later.
void load_system_store(ssl::context& context) {
    X509_STORE* store = SSL_CTX_get_cert_store(context.native_handle());
    X509_LOOKUP* file = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    if (file != nullptr) X509_LOOKUP_load_file(file, nullptr, X509_FILETYPE_DEFAULT);

    const char* named = std::getenv(X509_get_default_cert_dir_env());
    const std::string folders = named != nullptr ? named : X509_get_default_cert_dir();
    std::size_t from = 0;
    while (from <= folders.size()) {
        const std::size_t to = std::min(folders.find(':', from), folders.size());
        std::error_code error;
        const std::filesystem::path folder = folders.substr(from, to - from);
        from = to + 1;
        if (folder.empty()) continue;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (is_hashed_name(it->path().filename().string())) X509_STORE_load_file(store, it->path().c_str());
        }
    }
    // Missing or unreadable files are no failure: the store holds what was there.
    ERR_clear_error();
}

}  // namespace

TlsClientContext TlsClientContext::load(const ExtraTrust& extra_trust) {
    TlsClientContext made;
    try {
        auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
        load_system_store(*context);
        if (!extra_trust.ca_file.empty()) context->load_verify_file(extra_trust.ca_file);
        context->set_verify_mode(ssl::verify_peer);
        if (SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION) != 1) {
            made.failure_ = "could not set up TLS";
            return made;
        }
        made.context_ = std::move(context);
    } catch (const boost::system::system_error& e) {
        made.failure_ = "could not set up TLS: " + std::string(e.what());
    }
    return made;
}

Result<std::shared_ptr<ssl::context>> TlsClientContext::context() const {
    if (!context_) return fail(failure_);
    return context_;
}

}  // namespace lumek
