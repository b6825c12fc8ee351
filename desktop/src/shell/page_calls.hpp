// Page calls: POSTs from the page to ipc://localhost/<command> (the wire form
// is ipc_protocol's). A call is screened before its body is read (only this
// run's page, with this run's invoke key, may call), its body becomes the
// arguments, and it is handed to the invoke handler with a resolver through
// which exactly one answer reaches the page.
//
// The screening, the arguments and the one-answer rule need no display; the
// scheme glue at the end hands the web view's requests to them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <webkit2/webkit2.h>

#include "core/invocation.hpp"
#include "lumek/result.hpp"

namespace lumek {

// Called on the main thread once per page call. True: a command took the call
// and will answer it through its resolver. False: no command has that name,
// and the shell answers "Command {name} not found" itself. It may carry state
// (the program's settings).
using InvokeHandler = std::function<bool(Invocation)>;

// What is known of a call before its body is read.
struct PageCallHead {
    std::optional<std::string_view> method;      // none when the web view gives none
    std::optional<std::string_view> invoke_key;  // the key header's value, if any
    bool from_our_view = false;                  // made by one of this shell's web views
    std::string_view path;
};

// A reply that ends a call without dispatching it.
struct ImmediateReply {
    unsigned status;
    std::string_view reason;
    std::string_view content_type;
    std::string text;

    bool operator==(const ImmediateReply&) const = default;
};

// The command name, or the reply that ends the call here:
//   OPTIONS                                        204, empty (the CORS preflight)
//   not our view, no or a wrong key, not a POST    403 "refused: the call does not carry this run's invoke key"
//   a path that names no command                   400 "the call names no command"
// Keys are compared in constant time.
std::variant<std::string, ImmediateReply> screen_page_call(const PageCallHead& head, std::string_view run_invoke_key);

// The call's arguments from its body: raw bytes for application/octet-stream,
// otherwise one JSON value read by read_json ({} when empty). Fails with the
// reader's text, e.g. "recursion limit exceeded at line 1 column 142".
Result<InvokeArguments> arguments_from_ipc_body(std::string_view content_type, std::vector<std::uint8_t> body);

// Queues work to the main loop; the work runs there later, never inside post.
using MainLoopPost = std::function<void(std::function<void()>)>;

// Hands the call to `handler` and gives `finish`, on the main thread, the one
// answer the page gets: the command's (queued through `post`, from whichever
// thread it comes, also from this one while the handler runs), or "Command
// {name} not found" when the handler refuses the call, even if the resolver
// answered as it was dropped. Call on the main thread.
void dispatch_page_call(std::string command, InvokeArguments arguments, const InvokeHandler& handler,
                        const MainLoopPost& post, std::function<void(Answer)> finish);

// The web view's side: requests on the ipc scheme, answered with the headers
// the page's origin needs. `endpoint` must outlive the web context.
struct PageCallEndpoint {
    std::string invoke_key;
    InvokeHandler handler;
    std::function<bool(WebKitWebView*)> is_our_view;
};
void register_page_call_scheme(WebKitWebContext* web_context, PageCallEndpoint& endpoint);

}  // namespace lumek
