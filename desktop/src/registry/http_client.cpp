#include "registry/http_client.hpp"

#include "registry/http_address.hpp"

#include <poll.h>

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

namespace lumek {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

constexpr int kMaxRedirects = 10;
// Registry replies are a few kilobytes; the ceilings only keep a broken or
// hostile server from filling the memory.
constexpr std::uint32_t kHeaderLimit = 1u << 20;
constexpr std::uint64_t kBodyLimit = std::uint64_t{64} << 20;

constexpr const char* kBodyError = "error decoding response body";

std::string sending_error(std::string_view address) {
    return "error sending request for url (" + std::string(address) + ")";
}

std::string redirect_error(std::string_view address) {
    return "error following redirect for url (" + std::string(address) + ")";
}

struct Connection {
    bool tls = false;
    std::string host;
    std::string port;
    std::unique_ptr<beast::tcp_stream> plain;
    std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> secure;
    beast::flat_buffer buffer;

    bool serves(const HttpTarget& target) const { return tls == target.tls && host == target.host && port == target.port; }

    // A kept connection is used again only while the server has sent nothing
    // on it since the last response: a close or stray bytes mean the next
    // request would be lost, so a new connection is made instead.
    bool idle_and_open() {
        if (buffer.size() != 0) return false;
        auto& socket = plain ? plain->socket() : beast::get_lowest_layer(*secure).socket();
        pollfd waiting{socket.native_handle(), POLLIN, 0};
        return ::poll(&waiting, 1, 0) == 0;
    }
};

struct Exchange {
    bool answer_began = false;  // some byte of a response came
    bool sent = false;  // a response head came
    bool keep_open = false;
    unsigned status = 0;
    std::string location;
    Result<std::string> body = std::string();
};

template <class Stream>
asio::awaitable<Exchange> exchange(Stream& stream, beast::flat_buffer& buffer,
                                   const http::request<http::string_body>& request) {
    Exchange result;
    auto [write_error, written] = co_await http::async_write(stream, request, use_tuple);
    if (write_error) co_return result;

    std::optional<http::response_parser<http::string_body>> parser;
    beast::error_code body_error;
    for (;;) {
        parser.emplace();
        parser->header_limit(kHeaderLimit);
        parser->body_limit(kBodyLimit);
        auto [head_error, head_bytes] = co_await http::async_read_header(stream, buffer, *parser, use_tuple);
        // A length over the cap is refused as the head ends: the response came,
        // and its body is what cannot be read, as when a chunked body runs over.
        if (head_error == http::error::body_limit) {
            result.answer_began = true;
            body_error = head_error;
            break;
        }
        if (head_error) {
            result.answer_began = result.answer_began || parser->got_some() || buffer.size() != 0;
            co_return result;
        }
        result.answer_began = true;
        const unsigned status = parser->get().result_int();
        // Interim responses (103 Early Hints and the like) precede the real one.
        if (status < 100 || status >= 200 || status == 101) break;
    }
    result.sent = true;
    result.status = parser->get().result_int();
    if (const auto location = parser->get().find(http::field::location); location != parser->get().end())
        result.location = std::string(location->value());

    if (!body_error && !parser->is_done()) {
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
    result.keep_open = parser->get().keep_alive() && !parser->need_eof();
    result.body = std::move(parser->release().body());
    co_return result;
}

}  // namespace

struct HttpClient::State {
    State(asio::any_io_executor ex, std::shared_ptr<ssl::context> context)
        : executor(std::move(ex)), tls(std::move(context)) {}

    asio::any_io_executor executor;
    std::shared_ptr<ssl::context> tls;  // shared by the whole process, never changed
    std::optional<Connection> connection;  // declared after `tls`, which it uses, so it goes first

    asio::awaitable<std::optional<Connection>> connect(const HttpTarget& target) {
        tcp::resolver resolver(executor);
        auto [resolve_error, results] = co_await resolver.async_resolve(target.host, target.port, use_tuple);
        if (resolve_error) co_return std::nullopt;
        std::vector<tcp::endpoint> endpoints;
        for (const auto& entry : results)
            if (target.tls || entry.endpoint().address().is_loopback()) endpoints.push_back(entry.endpoint());
        if (endpoints.empty()) co_return std::nullopt;

        Connection made;
        made.tls = target.tls;
        made.host = target.host;
        made.port = target.port;
        if (!target.tls) {
            made.plain = std::make_unique<beast::tcp_stream>(executor);
            auto [connect_error, endpoint] = co_await made.plain->async_connect(endpoints, use_tuple);
            if (connect_error) co_return std::nullopt;
            co_return made;
        }
        made.secure = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(executor, *tls);
        // Server name indication carries names only, never address literals.
        if (target.host_is_name && SSL_set_tlsext_host_name(made.secure->native_handle(), target.host.c_str()) != 1)
            co_return std::nullopt;
        made.secure->set_verify_mode(ssl::verify_peer);
        made.secure->set_verify_callback(ssl::host_name_verification(target.host));
        auto [connect_error, endpoint] =
            co_await beast::get_lowest_layer(*made.secure).async_connect(endpoints, use_tuple);
        if (connect_error) co_return std::nullopt;
        auto [handshake_error] = co_await made.secure->async_handshake(ssl::stream_base::client, use_tuple);
        if (handshake_error) co_return std::nullopt;
        co_return made;
    }

    asio::awaitable<Exchange> on_connection(const http::request<http::string_body>& request) {
        // Not a conditional expression with a co_await in each branch: GCC 12
        // destroys the temporaries of such an expression twice.
        Exchange result;
        if (connection->plain) result = co_await exchange(*connection->plain, connection->buffer, request);
        else result = co_await exchange(*connection->secure, connection->buffer, request);
        co_return result;
    }

    asio::awaitable<Exchange> round_trip(const HttpTarget& target, const http::request<http::string_body>& request) {
        if (connection && !(connection->serves(target) && connection->idle_and_open())) connection.reset();
        const bool reused = connection.has_value();
        if (!connection) {
            connection = co_await connect(target);
            if (!connection) co_return Exchange{};
        }
        Exchange result = co_await on_connection(request);
        // A server may close a kept connection at any moment, also just after
        // the check above, and its close then meets the request on the way.
        // When nothing of an answer came, the request goes once more on a new
        // connection. A new connection's failure, or an answer that broke
        // off, is the server's: not sent again.
        if (reused && !result.answer_began) {
            connection = co_await connect(target);
            if (!connection) co_return Exchange{};
            result = co_await on_connection(request);
        }
        if (!result.keep_open) connection.reset();
        co_return result;
    }

    asio::awaitable<Result<HttpReply>> send(http::verb method, std::string address, std::optional<std::string> json_body) {
        auto target = parse_http_target(address);
        if (!target) co_return fail(sending_error(address));
        for (int redirects = 0;; ++redirects) {
            http::request<http::string_body> request{method, target->request_target, 11};
            request.set(http::field::host, target->host_header);
            request.set(http::field::user_agent, "LUMEK Fingerprint");
            request.set(http::field::accept, "*/*");
            if (json_body) {
                request.set(http::field::content_type, "application/json");
                request.body() = *json_body;
            }
            request.prepare_payload();

            Exchange result = co_await round_trip(*target, request);
            if (!result.sent) co_return fail(sending_error(target->address));
            if (!is_redirect(result.status) || result.location.empty())
                co_return HttpReply{result.status, std::move(result.body)};

            if (redirects == kMaxRedirects) co_return fail(redirect_error(target->address));
            auto next = redirect_target(*target, result.location);
            if (!next) co_return fail(redirect_error(target->address));
            if (redirect_drops_body(result.status, method == http::verb::post)) {
                method = http::verb::get;
                json_body.reset();
            }
            target = std::move(next);
        }
    }
};

Result<HttpClient> HttpClient::make(asio::any_io_executor executor, const TlsClientContext& tls) {
    return tls.context().transform([&](std::shared_ptr<ssl::context> context) {
        return HttpClient(std::make_unique<State>(std::move(executor), std::move(context)));
    });
}

HttpClient::HttpClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

asio::awaitable<Result<HttpReply>> HttpClient::get(std::string address) {
    return state_->send(http::verb::get, std::move(address), std::nullopt);
}

asio::awaitable<Result<HttpReply>> HttpClient::post_json(std::string address, std::string json_body) {
    return state_->send(http::verb::post, std::move(address), std::move(json_body));
}

}  // namespace lumek
