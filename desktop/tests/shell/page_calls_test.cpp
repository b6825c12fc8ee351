/*
 * Tests the path a page's call takes through the shell. screen_page_call decides from the request
 * head whether a call is dispatched, answered at once or refused. arguments_from_ipc_body parses
 * the body with the program's JSON reader. dispatch_page_call hands the call to an InvokeHandler
 * and delivers the resolver's answer to a finish callback through posted main-loop work. Loop
 * stands in for the main loop, so the tests decide when posted work runs and can count the
 * answers.
 */
#include "shell/page_calls.hpp"

#include <gtest/gtest.h>

#include "core/json_text.hpp"

#include <deque>
#include <thread>

namespace lumek {
namespace {

// The wrong keys in the cases are made from this one: last digit changed, or only its first 8
// characters.
constexpr std::string_view kKey = "run-key-0123456789";
const std::string kRefused = "refused: the call does not carry this run's invoke key";

// The expected variant holds either the decoded command name to dispatch or an ImmediateReply sent
// without dispatch. The key is checked before the path, so a bad path with no key is refused
// rather than given 400. The preflight is answered 204 with no key at all. With the right key, a
// false third field in the head is still refused.
TEST(PageCallScreening, OnlyThisRunsPagePostingWithItsKeyIsDispatched) {
    struct Case {
        const char* what;
        PageCallHead head;
        std::variant<std::string, ImmediateReply> expected;
    };
    // Fields in order: status, reason phrase, content type, body.
    const ImmediateReply refused{403, "Forbidden", "text/plain; charset=utf-8", kRefused};
    const Case cases[] = {
        {"the page's call", {"POST", kKey, true, "/inspect"}, std::string("inspect")},
        {"an escaped name", {"POST", kKey, true, "/read%5Faudio"}, std::string("read_audio")},
        {"the empty name", {"POST", kKey, true, "/"}, std::string("")},
        {"the preflight", {"OPTIONS", std::nullopt, false, "/inspect"}, ImmediateReply{204, "No Content", "text/plain", ""}},
        {"no key", {"POST", std::nullopt, true, "/inspect"}, refused},
        {"a wrong key", {"POST", "run-key-0123456780", true, "/inspect"}, refused},
        {"a key's prefix", {"POST", kKey.substr(0, 8), true, "/inspect"}, refused},
        {"another view", {"POST", kKey, false, "/inspect"}, refused},
        {"a GET", {"GET", kKey, true, "/inspect"}, refused},
        {"no method", {std::nullopt, kKey, true, "/inspect"}, refused},
        {"a path with a folder", {"POST", kKey, true, "/a/b"},
         ImmediateReply{400, "Bad Request", "text/plain; charset=utf-8", "the call names no command"}},
        {"a refused call's bad path", {"POST", std::nullopt, true, "/a/b"}, refused},
    };
    for (const Case& c : cases) {
        // Labels each failure with its case, since the loop runs every case in one test.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(screen_page_call(c.head, kKey), c.expected);
    }
}

// The main loop as the test's own queue: nothing posted runs until the test
// runs it.
struct Loop {
    // Posted work waits here until run; answers handed to finish collect in finished.
    std::deque<std::function<void()>> queued;
    std::vector<Answer> finished;

    MainLoopPost post() {
        // Both callbacks capture this, so the Loop must outlive every call to them.
        return [this](std::function<void()> work) { queued.push_back(std::move(work)); };
    }
    std::function<void(Answer)> finish() {
        return [this](Answer answer) { finished.push_back(std::move(answer)); };
    }
    // Work is moved out before it is popped and run, and the loop runs until the queue is empty.
    // Work queued by other work therefore also runs, in first-in, first-out order.
    void run() {
        while (!queued.empty()) {
            auto work = std::move(queued.front());
            queued.pop_front();
            work();
        }
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Answer& a : finished) out.push_back(a.text);
        return out;
    }
};

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(PageCallArguments, ABodyIsReadByTheProgramsJsonReader) {
    // The depth limit is 127 levels: in the deep case the object is level 1, and the 127th '['
    // sits at column 15 + 127 = 142, where level 128 would begin. The "127 levels" case stays just
    // within the limit.
    const std::string deep = "{\"reservation\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    struct Case {
        const char* what;
        std::string body;
        std::string outcome;  // the arguments written back, or "error: " and the text
    };
    const Case cases[] = {
        {"an object", R"({"path":"/a.wav","n":[1,null]})", R"({"n":[1,null],"path":"/a.wav"})"},
        {"no body", "", "{}"},
        {"minus zero stays a number of its own sign", R"({"x":-0})", R"({"x":-0.0})"},
        {"100,000 nested lists", deep, "error: recursion limit exceeded at line 1 column 142"},
        {"127 levels", "[" + std::string(126, '[') + std::string(127, ']'),
         std::string(127, '[') + std::string(127, ']')},
        {"a NUL and more after the value", std::string("{\"a\":1}\0garbage", 15),
         "error: trailing characters at line 1 column 8"},
        {"not JSON", "{x", "error: expected value at line 1 column 2"},
        {"a byte order mark", "\xEF\xBB\xBF{}", "error: expected value at line 1 column 1"},
    };
    for (const Case& c : cases) {
        // The content type is fixed at application/json; on success the result holds the JSON in a
        // variant, otherwise error() gives the reader's message.
        auto arguments = arguments_from_ipc_body("application/json", bytes_of(c.body));
        const std::string outcome =
            arguments ? write_json(std::get<nlohmann::json>(*arguments)) : "error: " + arguments.error();
        EXPECT_EQ(outcome, c.outcome) << c.what;
    }
}

TEST(PageCallAnswers, TheCommandsAnswerComesThroughTheLoopOnce) {
    Loop loop;
    InvokeHandler handler = [](Invocation invocation) {
        EXPECT_EQ(invocation.command, "inspect");
        std::move(invocation.resolver).resolve_json("{\"ok\":1}");
        return true;
    };
    dispatch_page_call("inspect", nlohmann::json::object(), handler, loop.post(), loop.finish());
    // Even an answer resolved synchronously inside the handler reaches finish only through posted
    // work, never on the spot.
    EXPECT_TRUE(loop.finished.empty()) << "an answer given inside the handler is queued, not finished on the spot";
    loop.run();
    ASSERT_EQ(loop.finished.size(), 1u);
    EXPECT_EQ(loop.finished[0].kind, Answer::Kind::Json);
    EXPECT_EQ(loop.finished[0].text, "{\"ok\":1}");
}

TEST(PageCallAnswers, AnAnswerFromAnotherThreadReachesTheLoop) {
    Loop loop;
    std::mutex guard;
    std::thread worker;
    InvokeHandler handler = [&](Invocation invocation) {
        // The resolver moves into the worker, and the lambda is mutable so it can be moved again
        // into resolve_bytes there.
        worker = std::thread([resolver = std::move(invocation.resolver)]() mutable {
            std::move(resolver).resolve_bytes({1, 2, 3});
        });
        return true;
    };
    // post is called from the worker thread, so it takes the mutex while queueing.
    MainLoopPost post = [&](std::function<void()> work) {
        std::lock_guard lock(guard);
        loop.queued.push_back(std::move(work));
    };
    dispatch_page_call("read_audio", nlohmann::json::object(), handler, post, loop.finish());
    // Joining first makes sure the answer has been posted before the single-threaded run drains
    // the queue.
    worker.join();
    loop.run();
    ASSERT_EQ(loop.finished.size(), 1u);
    EXPECT_EQ(loop.finished[0].kind, Answer::Kind::Bytes);
    EXPECT_EQ(loop.finished[0].bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

// When there is no handler or it returns false, the page gets exactly one answer: the shell's own
// not-found error. Anything the resolver was given is not delivered.
TEST(PageCallAnswers, ARefusedCallGetsTheShellsOwnAnswerOnly) {
    struct Case {
        const char* what;
        InvokeHandler handler;
    };
    const Case cases[] = {
        {"no handler", nullptr},
        {"declined", [](Invocation invocation) { std::move(invocation.resolver).decline(); return false; }},
        {"resolver dropped", [](Invocation) { return false; }},
        {"answered, then refused", [](Invocation invocation) {
             std::move(invocation.resolver).reject("an answer the page must not see");
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loop loop;
        dispatch_page_call("nothing", nlohmann::json::object(), c.handler, loop.post(), loop.finish());
        loop.run();
        EXPECT_EQ(loop.texts(), std::vector<std::string>{"Command nothing not found"});
        EXPECT_EQ(loop.finished[0].kind, Answer::Kind::Error);
    }
}

TEST(PageCallAnswers, AHandlerCarriesItsOwnState) {
    Loop loop;
    int calls = 0;
    // The handler keeps its counter and prefix across calls; the two answers arrive in dispatch
    // order once the loop runs.
    InvokeHandler handler = [&calls, prefix = std::string("seen ")](Invocation invocation) {
        ++calls;
        std::move(invocation.resolver).reject(prefix + invocation.command);
        return true;
    };
    dispatch_page_call("a", nlohmann::json::object(), handler, loop.post(), loop.finish());
    dispatch_page_call("b", nlohmann::json::object(), handler, loop.post(), loop.finish());
    loop.run();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(loop.texts(), (std::vector<std::string>{"seen a", "seen b"}));
}

}  // namespace
}  // namespace lumek
