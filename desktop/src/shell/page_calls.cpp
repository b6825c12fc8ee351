/*
 * Takes requests on the ipc scheme from the web view and turns each into one answered page call.
 * handle_call screens the head with screen_page_call, reads the body only after that, turns it
 * into arguments, and hands the command to dispatch_page_call with a finish callback that holds
 * the request. A resolver's answer is always posted to the main loop, so the shared PendingCall
 * can still swap a refused call's answer for the not-found text before finish_call hands it on.
 * finish_with_answer picks the reply head from the answer's kind.
 */
#include "shell/page_calls.hpp"

#include <atomic>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"
#include "shell/ipc_protocol.hpp"
#include "shell/random_tokens.hpp"
#include "shell/scheme_response.hpp"

namespace lumek {

std::variant<std::string, ImmediateReply> screen_page_call(const PageCallHead& head, std::string_view run_invoke_key) {
    // The CORS preflight is answered before the key check, because a preflight never carries the
    // key header's value.
    if (head.method == "OPTIONS") return ImmediateReply{204, "No Content", "text/plain", ""};
    // Every failing check gives the same 403 text; same_secret is the constant-time key
    // comparison.
    if (!head.from_our_view || !head.invoke_key || !same_secret(run_invoke_key, *head.invoke_key) ||
        head.method != "POST") {
        return ImmediateReply{kRefusedCallHead.status, kRefusedCallHead.reason, kRefusedCallHead.content_type,
                              "refused: the call does not carry this run's invoke key"};
    }
    // "/a%2Fb" decodes to "a/b", while "/a/b" names no command and gets the 400.
    auto command = command_from_ipc_path(head.path);
    if (!command) return ImmediateReply{400, "Bad Request", "text/plain; charset=utf-8", "the call names no command"};
    return std::move(*command);
}

Result<InvokeArguments> arguments_from_ipc_body(std::string_view content_type, std::vector<std::uint8_t> body) {
    // Only the media type before any ';' counts, so "application/octet-stream; x=1" still passes
    // the bytes through untouched; any other type, or none, is read as JSON.
    if (content_type.substr(0, content_type.find(';')) == "application/octet-stream") {
        return InvokeArguments{std::move(body)};
    }
    // An empty body becomes the empty object rather than a JSON read failure.
    if (body.empty()) return InvokeArguments{nlohmann::json::object()};
    // The page is outside input like any peer: its bodies meet the same
    // reader and depth limit, so nothing after this sees a value deeper than
    // the reader allows, and a number reads as it does everywhere else.
    return read_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()))
        .transform([](nlohmann::json value) { return InvokeArguments{std::move(value)}; });
}

namespace {

// One page call between its arrival and its answer. Only the main thread
// finishes it; worker threads only hand the answer over.
struct PendingCall {
    std::string command;
    std::function<void(Answer)> finish;
    // Set by the resolver's callback on whatever thread answers, and read on the main thread to
    // learn whether an answer is already queued.
    std::atomic<bool> answer_queued{false};
    bool refused = false;  // set on the main thread when no command took it
};

void finish_call(PendingCall& call, Answer answer) {
    // The resolver never finishes directly so that this swap still happens: an answer given while
    // the handler refused ends as "Command {name} not found".
    if (call.refused) answer = Answer{Answer::Kind::Error, command_not_found_text(call.command), {}};
    call.finish(std::move(answer));
}

}  // namespace

void dispatch_page_call(std::string command, InvokeArguments arguments, const InvokeHandler& handler,
                        const MainLoopPost& post, std::function<void(Answer)> finish) {
    // Shared by the resolver's callback, the posted work and this function, so the call lives
    // until the last of them is done.
    auto call = std::make_shared<PendingCall>();
    // Copied, not moved: the name is moved into the Invocation below but still needed for the
    // not-found text.
    call->command = command;
    call->finish = std::move(finish);
    // The answer is always queued to the main loop, never finished on the
    // spot, so that a refusal noted below still decides what the page gets.
    InvokeResolver resolver([call, post](Answer answer) mutable {
        // Marked before posting, so the refused path below does not finish the call a second time.
        call->answer_queued = true;
        post([call, answer = std::move(answer)]() mutable { finish_call(*call, std::move(answer)); });
    });
    bool taken = false;
    if (handler) {
        taken = handler(Invocation{std::move(command), std::move(arguments), std::move(resolver)});
    } else {
        std::move(resolver).decline();  // dropped unanswered, it would answer a second time
    }
    if (taken) return;
    // Refused: nothing else holds the resolver any more.
    call->refused = true;
    // When the resolver already answered, the queued work ends the call with the not-found text;
    // otherwise nothing will, so it ends here with an empty answer that finish_call replaces.
    if (!call->answer_queued) finish_call(*call, Answer{});
}

namespace {

// 64u << 20 is 64 MiB, the most a call body may hold.
constexpr std::size_t kMaxCallBody = 64u << 20;

const ResponseHeaders& ipc_headers() {
    // Every ipc reply, refusals included, carries these, letting the page at kAppOrigin read it
    // and send the key header.
    static const ResponseHeaders headers = {
        {"Access-Control-Allow-Origin", std::string(kAppOrigin)},
        {"Access-Control-Allow-Headers", std::string(kInvokeKeyHeader) + ", Content-Type"},
        {"Access-Control-Allow-Methods", "POST"},
    };
    return headers;
}

void finish_with_answer(WebKitURISchemeRequest* request, Answer answer) {
    const IpcReplyHead head = ipc_reply_head(answer.kind);
    if (answer.kind == Answer::Kind::Bytes) {
        finish_with_bytes(request, head.status, head.reason, head.content_type, std::move(answer.bytes), ipc_headers());
    } else {
        finish_with_text(request, head.status, head.reason, head.content_type, answer.text, ipc_headers());
    }
}

Result<std::vector<std::uint8_t>> read_call_body(WebKitURISchemeRequest* request) {
    std::vector<std::uint8_t> body;
    // A request without a body stream reads as an empty body, which becomes {} later.
    GPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) return body;
    std::uint8_t buffer[16384];
    for (;;) {
        GError* error = nullptr;
        // Reads synchronously, chunk by chunk, until end of stream (got == 0) or an error.
        gssize got = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, &error);
        if (got < 0) {
            std::string text = error ? error->message : "read failed";
            g_clear_error(&error);
            return fail("the call's body could not be read: " + text);
        }
        if (got == 0) return body;
        // Checked before appending, so a body of exactly 64 MiB passes and one byte more fails.
        if (body.size() + static_cast<std::size_t>(got) > kMaxCallBody) return fail("the call's body is too large");
        body.insert(body.end(), buffer, buffer + got);
    }
}

gboolean run_posted(gpointer data) {
    // Takes back ownership of the function made by post_to_main_loop, so it is deleted once it has
    // run.
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
    (*work)();
    return G_SOURCE_REMOVE;
}

void post_to_main_loop(std::function<void()> work) {
    // g_idle_add queues the work on the default main context, so it runs later, never inside this
    // call, as MainLoopPost requires.
    g_idle_add(run_posted, new std::function<void()>(std::move(work)));
}

std::optional<std::string_view> optional_text(const char* text) {
    // A null becomes nothing rather than an empty view, so a missing method or key header fails
    // screening.
    if (!text) return std::nullopt;
    return std::string_view(text);
}

void handle_call(WebKitURISchemeRequest* request, gpointer data) {
    auto& endpoint = *static_cast<PageCallEndpoint*>(data);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    // Without is_our_view set, no view counts as ours and every call is refused.
    const PageCallHead head{
        optional_text(webkit_uri_scheme_request_get_http_method(request)),
        optional_text(headers ? soup_message_headers_get_one(headers, std::string(kInvokeKeyHeader).c_str()) : nullptr),
        endpoint.is_our_view && endpoint.is_our_view(webkit_uri_scheme_request_get_web_view(request)),
        webkit_uri_scheme_request_get_path(request),
    };
    auto screened = screen_page_call(head, endpoint.invoke_key);
    if (auto* reply = std::get_if<ImmediateReply>(&screened)) {
        finish_with_text(request, reply->status, reply->reason, reply->content_type, reply->text, ipc_headers());
        return;
    }
    auto body = read_call_body(request);
    // A missing content type is passed as empty text, so the body is read as JSON.
    const char* content_type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
    Result<InvokeArguments> arguments = body ? arguments_from_ipc_body(content_type ? content_type : "", std::move(body).value())
                                             : Result<InvokeArguments>(fail(body.error()));
    if (!arguments) {
        finish_with_answer(request, Answer{Answer::Kind::Error, arguments.error(), {}});
        return;
    }
    // The request gets its own reference so it stays alive until the answer arrives, possibly in a
    // later main-loop turn; the last copy of the finish callback releases it.
    std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), g_object_unref);
    dispatch_page_call(std::get<std::string>(std::move(screened)), std::move(arguments).value(), endpoint.handler,
                       post_to_main_loop,
                       [held](Answer answer) { finish_with_answer(held.get(), std::move(answer)); });
}

}  // namespace

// The endpoint is passed by address with no destroy notify, so it must outlive the web context.
void register_page_call_scheme(WebKitWebContext* web_context, PageCallEndpoint& endpoint) {
    webkit_web_context_register_uri_scheme(web_context, std::string(kIpcScheme).c_str(), handle_call, &endpoint,
                                           nullptr);
}

}  // namespace lumek
