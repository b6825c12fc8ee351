#include "license_manager/exchange.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/range/iterator_range.hpp>
#include <boost/url/parse.hpp>

#include "core/json_text.hpp"

namespace lumek {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

constexpr const char* kNotAnswering = "LUMEK License Manager is not answering";
constexpr const char* kNotRunning = "LUMEK License Manager is not running: open it (it holds this machine's key)";
constexpr const char* kNoAnswerInTime = "no answer from License Manager in time";
constexpr const char* kClosedConnection = "License Manager closed the connection";

struct Endpoint {
    tcp::endpoint address;
    std::string host;    // the Host header: host and port as the address writes them
    std::string target;  // "/" when the address names no path
};

std::optional<Endpoint> parse_endpoint(std::string_view text) {
    auto url = boost::urls::parse_uri(text);
    if (!url || url->scheme_id() != boost::urls::scheme::ws) return std::nullopt;
    // Only an address literal: License Manager lives on this machine, so no
    // name is ever looked up.
    boost::system::error_code ec;
    const auto address = net::ip::make_address(url->host_address(), ec);
    if (ec) return std::nullopt;
    std::uint16_t port = 80;
    if (url->has_port()) {
        if (url->port().empty() || url->port_number() == 0) return std::nullopt;
        port = url->port_number();
    }
    std::string target(url->encoded_target());
    if (target.empty() || target.front() != '/') target.insert(0, "/");
    return Endpoint{tcp::endpoint(address, port), std::string(url->encoded_host_and_port()), std::move(target)};
}

// The status code of the handshake's answer, from the first bytes read. A
// refusal is known from it; Beast would go on to read the refusal's body,
// which, without a length on a connection kept open, lasts until the deadline.
class StatusLineWatch {
public:
    bool done() const noexcept { return done_; }

    // Takes the first `count` bytes just read into `buffers`. An error once
    // they complete a status line whose code is not 101; bytes that are no
    // status line are left to Beast to refuse.
    template <class MutableBuffers>
    beast::error_code take(const MutableBuffers& buffers, std::size_t count) {
        const std::size_t before = seen_.size();
        seen_.resize(kLength);
        seen_.resize(before + net::buffer_copy(net::buffer(seen_.data() + before, kLength - before), buffers, count));
        if (seen_.size() < kLength) return {};
        done_ = true;
        const std::string_view line = seen_;
        if (!line.starts_with("HTTP/") || line[8] != ' ' || line.substr(9) == "101") return {};
        return websocket::error::upgrade_declined;
    }

private:
    static constexpr std::size_t kLength = std::string_view("HTTP/1.1 101").size();
    std::string seen_;
    bool done_ = false;
};

// Whether a handshake's answer names a subprotocol or an extension. The
// program offers none, so a License Manager that chose one would frame or
// read the messages in a way the program does not; Beast itself looks at
// neither header when it offers nothing. An empty value names nothing.
bool takes_up_an_option(const websocket::response_type& answer) {
    for (const auto field : {http::field::sec_websocket_protocol, http::field::sec_websocket_extensions}) {
        for (const auto& header : boost::make_iterator_range(answer.equal_range(field))) {
            if (header.value().find_first_not_of(" \t") != beast::string_view::npos) return true;
        }
    }
    return false;
}

// The program writes the handshake and its one request, and nothing after
// them: neither the pong Beast answers a ping with nor the Close frame it sends
// when it fails or closes a connection. Once sealed, every write completes at
// once with an error, which ends the read that wanted it; the connection is
// then simply dropped. The first reads are shown to a StatusLineWatch.
class RequestOnlyStream {
public:
    using executor_type = beast::tcp_stream::executor_type;

    explicit RequestOnlyStream(executor_type executor) : inner_(std::move(executor)) {}

    executor_type get_executor() noexcept { return inner_.get_executor(); }
    beast::tcp_stream& next_layer() noexcept { return inner_; }
    void seal() noexcept { sealed_ = true; }

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        return net::async_initiate<Token, void(beast::error_code, std::size_t)>(
            [this](auto handler, const MutableBuffers& buffers) {
                if (status_line_.done()) {
                    inner_.async_read_some(buffers, std::move(handler));
                    return;
                }
                auto executor = net::get_associated_executor(handler, get_executor());
                inner_.async_read_some(
                    buffers, net::bind_executor(executor, [this, buffers, handler = std::move(handler)](
                                                              beast::error_code ec, std::size_t count) mutable {
                        if (!ec) ec = status_line_.take(buffers, count);
                        std::move(handler)(ec, count);
                    }));
            },
            token, buffers);
    }

    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token) {
        return net::async_initiate<Token, void(beast::error_code, std::size_t)>(
            [this](auto handler, const ConstBuffers& buffers) {
                if (!sealed_) {
                    inner_.async_write_some(buffers, std::move(handler));
                    return;
                }
                auto executor = net::get_associated_executor(handler, get_executor());
                net::post(executor, beast::bind_front_handler(std::move(handler),
                                                              beast::error_code(net::error::shut_down),
                                                              std::size_t{0}));
            },
            token, buffers);
    }

private:
    beast::tcp_stream inner_;
    bool sealed_ = false;
    StatusLineWatch status_line_;
};

// Dropping the connection is closing the socket: no shutdown exchange and no
// waiting for License Manager's end of it.
[[maybe_unused]] void teardown(beast::role_type, RequestOnlyStream& stream, beast::error_code& ec) {
    stream.next_layer().socket().close(ec);
}

template <class Handler>
void async_teardown(beast::role_type, RequestOnlyStream& stream, Handler&& handler) {
    beast::error_code ec;
    stream.next_layer().socket().close(ec);
    net::post(stream.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), ec));
}

// The send failure as the page sees it, in the WebSocket client's own words.
std::string send_failure_text(const beast::error_code& ec) {
    if (ec == websocket::error::closed) return "Connection closed normally";
    if (ec == net::error::operation_aborted) return "Trying to work with closed connection";
    if (ec.category() == beast::error_code(websocket::error::closed).category())
        return "WebSocket protocol error: " + ec.message();
    if (ec.category() == boost::system::system_category())
        return "IO error: " + ec.message() + " (os error " + std::to_string(ec.value()) + ")";
    return "IO error: " + ec.message();
}

// The exchange itself. It runs on a strand of its own together with every
// handler of its stream: the stream's deadline fires on a timer whose handler
// closes the socket and only then marks the time-out, so the cancelled
// handshake or read must not complete on another thread in between (it would
// look like a plain failure and give the wrong text), nor touch the stream's
// state while the timer does.
net::awaitable<Result<nlohmann::json>> exchange_steps(nlohmann::json request, std::string endpoint,
                                                      std::chrono::nanoseconds connect_timeout,
                                                      std::chrono::nanoseconds reply_timeout) {
    const auto connect_deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(connect_timeout);
    const auto address = parse_endpoint(endpoint);
    if (!address) co_return fail(kNotRunning);

    websocket::stream<RequestOnlyStream> ws(co_await net::this_coro::executor);
    auto& connection = beast::get_lowest_layer(ws);
    beast::error_code ec;

    // One deadline for connecting and the whole handshake together.
    connection.expires_at(connect_deadline);
    co_await connection.async_connect(address->address, net::redirect_error(net::use_awaitable, ec));
    if (!ec) {
        // The handshake carries the WebSocket headers and nothing else: no
        // User-Agent (this Beast adds none; a later one must not either), and
        // "Connection: Upgrade" with the token capitalised (Beast writes it in
        // lower case).
        ws.set_option(websocket::stream_base::decorator([](websocket::request_type& handshake) {
            handshake.erase(http::field::user_agent);
            handshake.set(http::field::connection, "Upgrade");
        }));
        websocket::response_type answer;
        co_await ws.async_handshake(answer, address->host, address->target,
                                    net::redirect_error(net::use_awaitable, ec));
        if (!ec && takes_up_an_option(answer)) co_return fail(kNotRunning);
    }
    if (ec == beast::error::timeout) co_return fail(kNotAnswering);
    if (ec) co_return fail(kNotRunning);

    // Sending has no time limit of its own.
    connection.expires_never();
    ws.text(true);
    ws.auto_fragment(false);
    const std::string text = write_json(request);
    co_await ws.async_write(net::buffer(text), net::redirect_error(net::use_awaitable, ec));
    if (ec) co_return fail(send_failure_text(ec));
    ws.next_layer().seal();

    // The reply time-out counts from the end of the send, so a slow handshake
    // does not eat into it.
    connection.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(reply_timeout));

    // Beast handles control frames inside the read and would go on to the next
    // message; here a ping, pong or close before the reply ends the exchange.
    bool control_frame_first = false;
    ws.control_callback([&](websocket::frame_type, beast::string_view) {
        control_frame_first = true;
        beast::get_lowest_layer(ws).close();
    });

    beast::flat_buffer reply;
    co_await ws.async_read(reply, net::redirect_error(net::use_awaitable, ec));
    if (control_frame_first) co_return fail(kClosedConnection);
    if (ec == beast::error::timeout) co_return fail(kNoAnswerInTime);
    if (ec || !ws.got_text()) co_return fail(kClosedConnection);
    co_return read_json(beast::buffers_to_string(reply.data()));
    // Leaving the scope drops the socket as it stands: no Close frame.
}

// A Result has no empty state, which a spawned coroutine's value needs; the
// outcome goes to the awaiting caller's variable instead.
net::awaitable<void> exchange_into(nlohmann::json request, std::string endpoint, std::chrono::nanoseconds connect_timeout,
                                   std::chrono::nanoseconds reply_timeout,
                                   std::optional<Result<nlohmann::json>>& outcome) {
    outcome.emplace(co_await exchange_steps(std::move(request), std::move(endpoint), connect_timeout, reply_timeout));
}

}  // namespace

net::awaitable<Result<nlohmann::json>> exchange_with_license_manager(nlohmann::json request, std::string endpoint,
                                                                      std::chrono::nanoseconds connect_timeout,
                                                                      std::chrono::nanoseconds reply_timeout) {
    const auto strand = net::make_strand(co_await net::this_coro::executor);
    std::optional<Result<nlohmann::json>> outcome;
    co_await net::co_spawn(strand,
                           exchange_into(std::move(request), std::move(endpoint), connect_timeout, reply_timeout, outcome),
                           net::use_awaitable);
    co_return std::move(*outcome);
}

}  // namespace lumek
