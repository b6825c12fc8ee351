// An HTTP/1.1 client: HTTPS with the trust store of the process's one
// TlsClientContext, server name indication and host-name verification; plain http only to a loopback host
// (the rules are http_address's). It keeps one connection open between the
// requests of its owner's call and drops it with itself. No time-outs: a
// request waits as long as the server takes. A request is sent twice only
// when it went out on a kept connection and that connection failed before
// any byte of an answer came (the server closed it unannounced): then it goes
// once more on a new connection. A new connection's failure, or an answer
// that broke off, fails the request.
//
// One request at a time: a client's requests are awaited one after another,
// never overlapping (they share the one kept connection). Calls that run at
// the same time each make a client of their own.
//
// Error texts of a request that could not be sent or got no response:
//   "error sending request for url (<address>)"
//   "error following redirect for url (<address>)"  (more than 10 redirects, or
//        a Location that cannot be followed, such as plain http after https)
// and of a response whose body could not be read: "error decoding response body"
// (also a body over 64 MiB, whether chunked or announced by its length).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "lumek/result.hpp"
#include "registry/tls_client_context.hpp"

namespace lumek {

struct HttpReply {
    unsigned status = 0;
    Result<std::string> body = std::string();  // the whole body, or why it could not be read
};

class HttpClient {
public:
    // Fails only when `tls` could not be set up, with its text. Reads no
    // file and does no heavy work: fit for the runtime's threads.
    static Result<HttpClient> make(boost::asio::any_io_executor executor, const TlsClientContext& tls);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // A GET of `address`, with Accept "*/*" and no body.
    boost::asio::awaitable<Result<HttpReply>> get(std::string address);
    // A POST of `address` with `json_body` as its body, Content-Type "application/json".
    boost::asio::awaitable<Result<HttpReply>> post_json(std::string address, std::string json_body);

    struct State;

private:
    explicit HttpClient(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace lumek
