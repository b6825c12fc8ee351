/*
 * Sends registry GET and JSON POST requests over HTTP/1.1 and returns each reply's status and
 * body. RegistryClient::get and post_json forward to State::send, which turns the address into a
 * Target, follows redirects, and for each hop calls round_trip; round_trip reuses or opens the one
 * kept Connection and runs exchange on it. Plain http is accepted only for loopback hosts and
 * endpoints. TLS needs version 1.2 or later, peer verification and a host name match. Failures
 * before a response head become sending_error, failed redirects become redirect_error, and
 * unreadable bodies become kBodyError inside the reply.
 */
#include "lib/registry_client.hpp"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <vector>

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace lumek {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace urls = boost::urls;
using tcp = asio::ip::tcp;

// Makes each awaited operation return its error code alongside its results instead of throwing, so
// every failure is checked where it happens.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Redirects followed per send. redirects counts 0 to 10, so ten redirects are followed and an
// eleventh redirect response fails with redirect_error.
constexpr int kMaxRedirects = 10;
// Registry replies are a few kilobytes; the ceilings only keep a broken or
// hostile server from filling the memory.
constexpr std::uint32_t kHeaderLimit = 1u << 20;
// 64 << 20 is 64 MiB. A longer body makes the read fail and is reported as kBodyError; an
// oversized head fails the head read and is reported as sending_error.
constexpr std::uint64_t kBodyLimit = std::uint64_t{64} << 20;

// Used when a response head arrived but its body could not be read. The reply still carries the
// status, with this failure in place of the body.
constexpr const char* kBodyError = "error decoding response body";

// Text for every failure before a response head: a refused address, resolve, connect, TLS setup,
// handshake, write or head read.
std::string sending_error(std::string_view address) {
    return "error sending request for url (" + std::string(address) + ")";
}

// Names the address that answered with the redirect, not the one the redirect pointed to.
std::string redirect_error(std::string_view address) {
    return "error following redirect for url (" + std::string(address) + ")";
}

// An absolute address with a host. Boost.URL 1.81 ends the authority after
// a leading IPv4 address ("http://127.0.0.1.example/" gives the host 127.0.0.1
// and the path ".example/"), so a path that does not start with "/" is refused.
std::optional<urls::url_view> parse_address(std::string_view address) {
    const auto parsed = urls::parse_uri(address);
    // A relative reference, or an address without a '//' authority, is refused.
    if (!parsed || !parsed->has_authority()) return std::nullopt;
    const auto path = parsed->encoded_path();
    if (!path.empty() && path.front() != '/') return std::nullopt;
    return *parsed;
}

bool is_loopback(const urls::url_view& url) {
    switch (url.host_type()) {
        case urls::host_type::ipv4:
            return url.host_ipv4_address().to_bytes()[0] == 127;
        case urls::host_type::ipv6:
            return url.host_ipv6_address().is_loopback();
        case urls::host_type::name: {
            std::string name = url.host_name();
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (!name.empty() && name.back() == '.') name.pop_back();
            return name == "localhost";
        }
        // IPvFuture and empty hosts are not loopback.
        default:
            return false;
    }
}

// One request's address, taken apart for connecting and for the request line.
struct Target {
    // The address as given. It is also the base against which a redirect's Location is resolved.
    std::string address;  // as error texts name it
    bool tls = false;
    std::string host;  // a name, or an address literal without brackets
    // Decides whether server name indication is sent.
    bool host_is_name = false;
    std::string port;
    // The encoded host as written, with brackets for IPv6, plus ":port" only when the address gave
    // a non-empty port.
    std::string host_header;
    // Path and query only; the fragment is never sent.
    std::string request_target;
};

// Returns nullopt for anything other than https, or http to a loopback host. It also returns
// nullopt for an IPvFuture or empty host. When no port is given, the default port is 443 for https
// and 80 for http.
std::optional<Target> parse_target(std::string_view address) {
    const auto parsed = parse_address(address);
    if (!parsed) return std::nullopt;
    const urls::url_view url = *parsed;

    Target target;
    target.address = std::string(address);
    if (url.scheme_id() == urls::scheme::https) {
        target.tls = true;
    } else if (url.scheme_id() != urls::scheme::http || !is_loopback(url)) {
        // Plain http would let anyone on the way read and change the replies;
        // it is used only to reach this machine.
        return std::nullopt;
    }
    switch (url.host_type()) {
        case urls::host_type::name:
            target.host = url.host_name();
            target.host_is_name = true;
            break;
        case urls::host_type::ipv4:
        case urls::host_type::ipv6:
            target.host = url.host_address();
            break;
        default:
            return std::nullopt;
    }
    if (target.host.empty()) return std::nullopt;
    const bool explicit_port = url.has_port() && !url.port().empty();
    target.port = explicit_port ? std::string(url.port()) : (target.tls ? "443" : "80");
    target.host_header = std::string(url.encoded_host());
    if (explicit_port) target.host_header += ":" + target.port;
    target.request_target = url.encoded_path().empty() ? "/" : std::string(url.encoded_path());
    if (url.has_query()) target.request_target += "?" + std::string(url.encoded_query());
    return target;
}

// Resolves a Location value against the current address, so relative values such as "../v2" work.
// It drops the fragment and then applies every parse_target rule again, so a redirect from https
// to http on an outside host is refused.
std::optional<Target> redirect_target(const Target& from, std::string_view location) {
    const auto base = parse_address(from.address);
    const auto reference = urls::parse_uri_reference(location);
    if (!base || !reference) return std::nullopt;
    urls::url next;
    if (!urls::resolve(*base, *reference, next)) return std::nullopt;
    next.remove_fragment();
    return parse_target(next.buffer());
}

// Only these codes are followed. 300, 304 and all other codes go back to the caller as ordinary
// replies.
bool is_redirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// State keeps at most one of these. connect sets exactly one of plain or secure, matching tls.
// buffer keeps any bytes read past a response, across the requests on the connection.
struct Connection {
    bool tls = false;
    std::string host;
    std::string port;
    std::unique_ptr<beast::tcp_stream> plain;
    std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> secure;
    beast::flat_buffer buffer;

    // Compares only the scheme, host and port; the Host header and path may differ between
    // requests.
    bool serves(const Target& target) const { return tls == target.tls && host == target.host && port == target.port; }

    // A kept connection is used again only while the server has sent nothing
    // on it since the last response: a close or stray bytes mean the next
    // request would be lost, so a new connection is made instead.
    bool idle_and_open() {
        // Bytes already read past the last response mean the server sent something unasked.
        if (buffer.size() != 0) return false;
        auto& socket = plain ? plain->socket() : beast::get_lowest_layer(*secure).socket();
        pollfd waiting{socket.native_handle(), POLLIN, 0};
        // A poll with zero time-out. Readable means data or the peer's close, and either refuses
        // reuse; a poll error (-1) refuses reuse too.
        return ::poll(&waiting, 1, 0) == 0;
    }
};

// Default-constructed, it has sent false, which send turns into sending_error.
struct Exchange {
    bool sent = false;  // a response head came
    bool keep_open = false;
    unsigned status = 0;
    std::string location;
    // Holds the body or kBodyError. It is only read when sent is true.
    Result<std::string> body = std::string();
};

template <class Stream>
asio::awaitable<Exchange> exchange(Stream& stream, beast::flat_buffer& buffer,
                                   const http::request<http::string_body>& request) {
    Exchange result;
    auto [write_error, written] = co_await http::async_write(stream, request, use_tuple);
    // A failed write leaves sent false, which counts as a failed send.
    if (write_error) co_return result;

    std::optional<http::response_parser<http::string_body>> parser;
    for (;;) {
        // A fresh parser for each head, because one parser takes only one response head.
        parser.emplace();
        parser->header_limit(kHeaderLimit);
        parser->body_limit(kBodyLimit);
        auto [head_error, head_bytes] = co_await http::async_read_header(stream, buffer, *parser, use_tuple);
        if (head_error) co_return result;
        // Codes 100 to 199 other than 101 are skipped and the next head is read. A 101 or any code
        // outside that range ends the loop.
        const unsigned status = parser->get().result_int();
        // Interim responses (103 Early Hints and the like) precede the real one.
        if (status < 100 || status >= 200 || status == 101) break;
    }
    result.sent = true;
    result.status = parser->get().result_int();
    // Only the first Location field is kept.
    if (const auto location = parser->get().find(http::field::location); location != parser->get().end())
        result.location = std::string(location->value());

    beast::error_code body_error;
    // A head that already completes the message, such as one with Content-Length: 0, needs no body
    // read.
    if (!parser->is_done()) {
        auto [read_error, body_bytes] = co_await http::async_read(stream, buffer, *parser, use_tuple);
        body_error = read_error;
        // A TLS peer that ends a body delimited by the connection's end without
        // a close_notify: the body is complete when the parser says so.
        if (body_error == ssl::error::stream_truncated) {
            beast::error_code eof_error;
            parser->put_eof(eof_error);
            if (!eof_error && parser->is_done()) body_error = {};
        }
    }
    if (body_error) {
        result.body = fail(kBodyError);
        co_return result;
    }
    // Reuse needs the server's keep-alive and a body framed by length or chunks. A body ended by
    // the connection's close leaves nothing to reuse.
    result.keep_open = parser->get().keep_alive() && !parser->need_eof();
    result.body = std::move(parser->release().body());
    co_return result;
}

}  // namespace

// Heap-allocated behind RegistryClient, so moving the client does not move the State that a
// pending send works on.
struct RegistryClient::State {
    explicit State(asio::any_io_executor ex, ssl::context&& context) : executor(std::move(ex)), tls(std::move(context)) {}

    asio::any_io_executor executor;
    ssl::context tls;
    std::optional<Connection> connection;  // declared after `tls`, which it uses, so it goes first

    asio::awaitable<std::optional<Connection>> connect(const Target& target) {
        tcp::resolver resolver(executor);
        auto [resolve_error, results] = co_await resolver.async_resolve(target.host, target.port, use_tuple);
        if (resolve_error) co_return std::nullopt;
        std::vector<tcp::endpoint> endpoints;
        for (const auto& entry : results)
            if (target.tls || entry.endpoint().address().is_loopback()) endpoints.push_back(entry.endpoint());
        // No usable endpoint counts as a failed send.
        if (endpoints.empty()) co_return std::nullopt;

        Connection made;
        made.tls = target.tls;
        made.host = target.host;
        made.port = target.port;
        if (!target.tls) {
            made.plain = std::make_unique<beast::tcp_stream>(executor);
            // Tries the endpoints in order until one accepts.
            auto [connect_error, endpoint] = co_await made.plain->async_connect(endpoints, use_tuple);
            if (connect_error) co_return std::nullopt;
            co_return made;
        }
        made.secure = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(executor, tls);
        // Server name indication carries names only, never address literals.
        if (target.host_is_name && SSL_set_tlsext_host_name(made.secure->native_handle(), target.host.c_str()) != 1)
            co_return std::nullopt;
        // Peer verification plus a check of the certificate against target.host.
        made.secure->set_verify_mode(ssl::verify_peer);
        made.secure->set_verify_callback(ssl::host_name_verification(target.host));
        auto [connect_error, endpoint] =
            co_await beast::get_lowest_layer(*made.secure).async_connect(endpoints, use_tuple);
        if (connect_error) co_return std::nullopt;
        auto [handshake_error] = co_await made.secure->async_handshake(ssl::stream_base::client, use_tuple);
        // A failed handshake, such as one with an untrusted certificate, ends as sending_error.
        if (handshake_error) co_return std::nullopt;
        co_return made;
    }

    // Drops the kept connection if it is for another scheme, host or port, or is no longer idle,
    // and then connects anew. It also drops the connection after any exchange the server will not
    // keep open. A request that fails on a reused connection is not retried.
    asio::awaitable<Exchange> round_trip(const Target& target, const http::request<http::string_body>& request) {
        if (connection && !(connection->serves(target) && connection->idle_and_open())) connection.reset();
        if (!connection) {
            connection = co_await connect(target);
            // Exchange{} has sent false.
            if (!connection) co_return Exchange{};
        }
        // Not a conditional expression with a co_await in each branch: GCC 12
        // destroys the temporaries of such an expression twice.
        Exchange result;
        if (connection->plain) result = co_await exchange(*connection->plain, connection->buffer, request);
        else result = co_await exchange(*connection->secure, connection->buffer, request);
        if (!result.keep_open) connection.reset();
        co_return result;
    }

    asio::awaitable<Result<HttpReply>> send(http::verb method, std::string address, std::optional<std::string> json_body) {
        auto target = parse_target(address);
        if (!target) co_return fail(sending_error(address));
        for (int redirects = 0;; ++redirects) {
            // Version 11 is HTTP/1.1. The request is rebuilt on each hop because the method, body
            // and target may change.
            http::request<http::string_body> request{method, target->request_target, 11};
            request.set(http::field::host, target->host_header);
            request.set(http::field::user_agent, "LUMEK Fingerprint");
            request.set(http::field::accept, "*/*");
            if (json_body) {
                request.set(http::field::content_type, "application/json");
                request.body() = *json_body;
            }
            // Sets the length headers from the body.
            request.prepare_payload();

            Exchange result = co_await round_trip(*target, request);
            if (!result.sent) co_return fail(sending_error(target->address));
            // A redirect without a Location goes back as a reply like any other status.
            if (!is_redirect(result.status) || result.location.empty())
                co_return HttpReply{result.status, std::move(result.body)};

            // Checked before resolving the Location, so the eleventh redirect fails even if its
            // Location is valid.
            if (redirects == kMaxRedirects) co_return fail(redirect_error(target->address));
            auto next = redirect_target(*target, result.location);
            if (!next) co_return fail(redirect_error(target->address));
            // As browsers do: 303, and 301 or 302 after a POST, go on as a GET without body.
            if (result.status == 303 || (method == http::verb::post && result.status <= 302)) {
                // 307 and 308 keep the method and body. For example, a POST answered with 302 goes
                // on as a GET, while a POST answered with 307 stays a POST with the same JSON.
                method = http::verb::get;
                json_body.reset();
            }
            // The next hop may name another host, so round_trip decides again whether the kept
            // connection serves it.
            target = std::move(next);
        }
    }
};

// Trusts the system defaults plus the optional CA file. A file that cannot be loaded throws, and
// the throw becomes a failed Result instead of a client.
Result<RegistryClient> RegistryClient::make(asio::any_io_executor executor, const ExtraTrust& extra_trust) {
    try {
        ssl::context context(ssl::context::tls_client);
        context.set_default_verify_paths();
        if (!extra_trust.ca_file.empty()) context.load_verify_file(extra_trust.ca_file);
        context.set_verify_mode(ssl::verify_peer);
        // TLS 1.0 and 1.1 are refused.
        if (SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION) != 1)
            return fail("could not set up TLS");
        return RegistryClient(std::make_unique<State>(std::move(executor), std::move(context)));
    } catch (const boost::system::system_error& e) {
        return fail("could not set up TLS: " + std::string(e.what()));
    }
}

RegistryClient::RegistryClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
RegistryClient::RegistryClient(RegistryClient&&) noexcept = default;
RegistryClient& RegistryClient::operator=(RegistryClient&&) noexcept = default;
// Defined here, where State is complete, because unique_ptr<State> needs the full type to destroy
// it.
RegistryClient::~RegistryClient() = default;

// Returns State::send's awaitable directly. It runs when awaited and uses this client's State,
// which must outlive the await.
asio::awaitable<Result<HttpReply>> RegistryClient::get(std::string address) {
    return state_->send(http::verb::get, std::move(address), std::nullopt);
}

asio::awaitable<Result<HttpReply>> RegistryClient::post_json(std::string address, std::string json_body) {
    return state_->send(http::verb::post, std::move(address), std::move(json_body));
}

bool address_has_loopback_host(std::string_view address) {
    const auto parsed = parse_address(address);
    return parsed && is_loopback(*parsed);
}

}  // namespace lumek
