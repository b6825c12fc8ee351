// License Manager's time-outs while the runtime is busy with lookups, as when
// the user drops a folder of files: the status calls the page makes meanwhile
// must still end when their deadlines say, not when the lookups let them.
// Runs on all cores and once more pinned to one (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatch.hpp"
#include "core/runtime.hpp"
#include "license_manager_peer.hpp"
#include "lumek/os/processors.hpp"
#include "registry_peer.hpp"
#include "sanitizers.hpp"
#include "test_analysis.hpp"
#include "test_tls.hpp"

namespace lumek {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kLookups = 200;
constexpr int kStatusCallsPerPeer = 5;
// The 3 s deadline and what a loaded machine may add to it.
constexpr auto kLatest = 3500ms;
// Under the sanitizers the lookups' own work runs several times slower, and
// pinned to one core a status call's handshake waits behind it (4.8 s under
// AddressSanitizer on an idle machine): there the texts and the earliest time
// are checked, the latest only in the builds the program ships from.
#ifdef LUMEK_TEST_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// One call's answer and when it came.
struct Timed {
    Clock::time_point started = Clock::now();
    std::promise<std::pair<Answer, Clock::time_point>> answered;

    Invocation invocation(std::string command, json arguments) {
        return Invocation{std::move(command), std::move(arguments), InvokeResolver([this](Answer answer) {
                              answered.set_value({std::move(answer), Clock::now()});
                          })};
    }
};

// Lookups to a registry over plain http or TLS (then all of them share the one
// context from many threads), and status calls to a License Manager that never
// completes the handshake and to one that never replies.
//
// Over TLS the status calls start once every lookup has sent its first
// request: pinned to one core, 200 handshakes at once cost the peer and the
// program about a second of that core, which a status call's own handshake
// then waits behind, and its reply time-out only starts after it.
void status_calls_keep_their_time_while_lookups_run(const test::RegistryPeer::Options& registry_options,
                                                    const TlsClientContext& tls) {
    // Each of a lookup's three requests waits a second for its reply, so the
    // lookups are all in flight while the status calls run.
    test::RegistryPeer::Options slow = registry_options;
    slow.reply_delay_ms = 1000;
    test::RegistryPeer registry(slow);
    test::LicenseManagerPeer silent_handshake(json{{"handshake", "silent"}});
    test::LicenseManagerPeer no_status_reply(json{{"on_request", json::array()}});

    CommandSettings settings;
    settings.registry = {registry.url(), registry.public_key()};
    Runtime runtime(processors_available());

    const json lookup_arguments = {{"hashes", {std::string(64, 'a'), std::string(64, 'b')}}, {"fingerprint", "AAAAAA=="}};
    std::vector<std::unique_ptr<Timed>> lookups;
    for (int i = 0; i < kLookups; ++i) {
        lookups.push_back(std::make_unique<Timed>());
        ASSERT_TRUE(dispatch_command(lookups.back()->invocation("lookup", lookup_arguments), runtime, settings,
                                     test::test_analysis(), tls));
    }

    if (!registry_options.tls_cert.empty()) {
        const auto waited_from = Clock::now();
        while (registry.requests().size() < static_cast<std::size_t>(kLookups)) {
            ASSERT_LT(Clock::now() - waited_from, 60s) << "the lookups did not reach the registry";
            std::this_thread::sleep_for(20ms);
        }
    }

    struct StatusCall {
        const char* peer;
        std::string answer;
        std::unique_ptr<Timed> call;
    };
    std::vector<StatusCall> calls;
    const std::pair<const char*, const test::LicenseManagerPeer*> peers[] = {{"silent handshake", &silent_handshake},
                                                                              {"no status reply", &no_status_reply}};
    const std::string answers[] = {
        R"({"error":"LUMEK License Manager is not answering","running":false})",
        R"({"error":"no answer from License Manager in time","running":false})",
    };
    for (int i = 0; i < kStatusCallsPerPeer; ++i) {
        for (int p = 0; p < 2; ++p) {
            calls.push_back({peers[p].first, answers[p], std::make_unique<Timed>()});
            settings.license_manager.endpoint = peers[p].second->endpoint();
            ASSERT_TRUE(dispatch_command(calls.back().call->invocation("manager", json::object()), runtime, settings,
                                         test::test_analysis(), tls));
        }
    }

    for (StatusCall& c : calls) {
        auto future = c.call->answered.get_future();
        ASSERT_EQ(future.wait_for(60s), std::future_status::ready) << c.peer;
        const auto [answer, at] = future.get();
        EXPECT_EQ(answer.text, c.answer) << c.peer;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(at - c.call->started);
        EXPECT_GE(took, 3s) << c.peer;
        if (!kSanitized) EXPECT_LE(took, kLatest) << c.peer;
    }
    int answered_lookups = 0;
    for (auto& lookup : lookups) {
        auto future = lookup->answered.get_future();
        ASSERT_EQ(future.wait_for(120s), std::future_status::ready);
        const auto [answer, at] = future.get();
        EXPECT_EQ(answer.text, R"({"exact":[],"iscc":null,"recording":[]})");
        answered_lookups += answer.kind == Answer::Kind::Json;
    }
    EXPECT_EQ(answered_lookups, kLookups);
}

TEST(LicenseManagerOnTheRuntime, TimeOutsKeepTheirTimeWhileLookupsRun) {
    SCOPED_TRACE("plain http");
    status_calls_keep_their_time_while_lookups_run({}, test::test_tls());
}

TEST(LicenseManagerOnTheRuntime, TimeOutsKeepTheirTimeWhileLookupsRunOverTls) {
    const test::TempDir folder;
    const test::TestCertificates certificates(folder.path());
    test::RegistryPeer::Options options;
    options.tls_cert = certificates.server_cert;
    options.tls_key = certificates.server_key;
    status_calls_keep_their_time_while_lookups_run(options, TlsClientContext::load({certificates.ca.string()}));
}

}  // namespace
}  // namespace lumek
