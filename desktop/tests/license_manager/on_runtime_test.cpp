// The exchange and the two commands as the program runs them: on a runtime's
// worker threads, one per processor, many calls at once. A time-out there must give its
// own text in every run, never the text of the failure it caused (a cancelled
// handshake or read). The same tests run a second time pinned to one core
// (see CMakeLists.txt), where the threads interleave differently.
#include <sched.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>

#include "answer_probe.hpp"
#include "commands/dispatch.hpp"
#include "core/runtime.hpp"
#include "license_manager/exchange.hpp"
#include "license_manager_peer.hpp"
#include "lumek/os/processors.hpp"
#include "test_analysis.hpp"
#include "test_tls.hpp"

namespace lumek {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::AnswerProbe;
using test::LicenseManagerPeer;

constexpr int kRuns = 50;

// A License Manager that lets one of the two deadlines pass, and the
// deadlines of the calls: the one that should pass is short, the other as the
// program has it, so that fifty calls at once on a busy machine never meet it.
struct Scenario {
    json script;
    std::chrono::nanoseconds connect_timeout;
    std::chrono::nanoseconds reply_timeout;
};
const Scenario kSilentHandshake = {{{"handshake", "silent"}}, 250ms, 3s};
// Far past the reply time-out, so a busy machine cannot make it look timely.
const Scenario kLateReply = {{{"on_request", {{{"wait_ms", 2000}}, {{"text", R"({"type":"attested"})"}}}}}, 3s, 250ms};

constexpr const char* kNotAnswering = "LUMEK License Manager is not answering";
constexpr const char* kNoAnswer = "no answer from License Manager in time";

// The pinned run says so; a run meant for one core that had all of them would
// pass and prove nothing about one.
void expect_the_cores_asked_for() {
    if (std::getenv("LUMEK_EXPECT_ONE_CORE") == nullptr) return;
    cpu_set_t cores;
    ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
    EXPECT_EQ(CPU_COUNT(&cores), 1) << "the pinned run is not pinned";
}

// Hands one exchange's outcome back to the test thread.
boost::asio::awaitable<void> deliver(std::string endpoint, const Scenario* scenario, std::promise<std::string>* outcome) {
    json request = json::object();
    request["op"] = "status";
    const auto reply = co_await exchange_with_license_manager(std::move(request), std::move(endpoint),
                                                              scenario->connect_timeout, scenario->reply_timeout);
    outcome->set_value(reply ? "(a reply: " + reply->dump() + ")" : reply.error());
}

// How many of the runs gave each text.
using Tally = std::map<std::string, int>;

Tally exchanges_on_the_runtime(const Scenario& scenario) {
    LicenseManagerPeer peer(scenario.script);
    std::vector<std::promise<std::string>> outcomes(kRuns);
    Runtime runtime(processors_available());
    for (auto& outcome : outcomes) {
        boost::asio::co_spawn(runtime.executor(), deliver(peer.endpoint(), &scenario, &outcome), [&outcome](std::exception_ptr e) {
            if (e) outcome.set_exception(e);
        });
    }
    Tally tally;
    for (auto& outcome : outcomes) ++tally[outcome.get_future().get()];
    return tally;
}

Tally commands_through_the_dispatcher(const Scenario& scenario, const char* command) {
    LicenseManagerPeer peer(scenario.script);
    CommandSettings settings;
    settings.license_manager.endpoint = peer.endpoint();
    settings.license_manager.connect_timeout = scenario.connect_timeout;
    settings.license_manager.status_reply_timeout = scenario.reply_timeout;
    settings.license_manager.attest_reply_timeout = scenario.reply_timeout;
    const json arguments = {{"path", "/music/take.wav"}, {"title", "Take"}, {"kind", "track"}, {"reservation", nullptr}};

    std::vector<AnswerProbe> probes(kRuns);
    Runtime runtime(processors_available());
    for (auto& probe : probes) {
        EXPECT_TRUE(dispatch_command(probe.invocation(command, arguments), runtime, settings, test::test_analysis(), test::test_tls()));
    }
    Tally tally;
    for (auto& probe : probes) ++tally[test::describe(probe.wait())];
    return tally;
}

TEST(LicenseManagerOnTheRuntime, AnExchangeThatTimesOutSaysSoEveryTime) {
    expect_the_cores_asked_for();
    EXPECT_EQ(exchanges_on_the_runtime(kSilentHandshake), (Tally{{kNotAnswering, kRuns}}));
    EXPECT_EQ(exchanges_on_the_runtime(kLateReply), (Tally{{kNoAnswer, kRuns}}));
}

TEST(LicenseManagerOnTheRuntime, ManagerAndRegisterTimeOutsSaySoEveryTime) {
    expect_the_cores_asked_for();
    const std::string not_answering = std::string(kNotAnswering);
    const std::string no_answer = std::string(kNoAnswer);
    struct Case {
        const char* command;
        const Scenario& scenario;
        std::string answer;
    };
    const Case cases[] = {
        {"manager", kSilentHandshake, R"(json {"error":")" + not_answering + R"(","running":false})"},
        {"manager", kLateReply, R"(json {"error":")" + no_answer + R"(","running":false})"},
        {"register", kSilentHandshake, "error " + not_answering},
        {"register", kLateReply, "error " + no_answer},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(commands_through_the_dispatcher(c.scenario, c.command), (Tally{{c.answer, kRuns}}))
            << c.command << " " << c.scenario.script;
    }
}

}  // namespace
}  // namespace lumek
