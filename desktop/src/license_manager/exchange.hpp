// One request to LUMEK License Manager and its one reply.
//
// Every call opens its own WebSocket connection, sends exactly one Text
// message, reads at most one message and drops the connection without a
// closing handshake, whatever the outcome. Nothing is kept, cached or retried.
//
// The error texts are what the page shows:
//   "LUMEK License Manager is not answering"  connect + handshake over the connect time-out
//   "LUMEK License Manager is not running: open it (it holds this machine's key)"
//                                             any other connect or handshake failure
//   the client's own send failure text        e.g. "IO error: Broken pipe (os error 32)"
//   "no answer from License Manager in time"  no message within the reply time-out,
//                                             counted from the end of the send
//   "License Manager closed the connection"   the connection ended, reading failed, or the
//                                             first message was not Text (a ping, pong, close
//                                             or binary message first ends the call)
//   the JSON reader's text                    the Text message is not exactly one JSON value
// A handshake answer whose status is not 101 is refused as soon as its status
// line has come, without waiting for a body. A 101 that names a subprotocol
// or an extension (Sec-WebSocket-Protocol, Sec-WebSocket-Extensions with a
// value) is refused too: the program asks for neither.
//
// Threads: awaited from any executor, also a multi-threaded one such as the
// runtime's; the exchange runs on a strand of its own made from it, so its
// connection, its deadlines and its steps never run on two threads at once.
#pragma once

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lumek/result.hpp"

namespace lumek {

// `endpoint` is a ws:// address with an IP literal host, e.g.
// "ws://127.0.0.1:47101". The request goes out as compact JSON with sorted
// keys; the reply comes back as whatever JSON value License Manager sent.
boost::asio::awaitable<Result<nlohmann::json>> exchange_with_license_manager(
    nlohmann::json request, std::string endpoint, std::chrono::nanoseconds connect_timeout,
    std::chrono::nanoseconds reply_timeout);

}  // namespace lumek
