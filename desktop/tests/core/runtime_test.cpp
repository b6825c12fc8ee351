/*
 * Checks Runtime. Jobs passed to run_blocking can all run at once even when they outnumber the
 * workers. A throwing job becomes an error text that names its task number. A task that ends by an
 * exception, or by the runtime's destruction, still answers its call with kUnansweredText, and
 * destruction waits for jobs that are still running.
 */
#include "core/runtime.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "answer_probe.hpp"

namespace lumek {
namespace {

// Runs one task to its end from a thread outside the runtime. After 60 seconds it throws, so a
// hung task fails the test instead of blocking it.
template <class T>
T run_on_runtime(Runtime& runtime, boost::asio::awaitable<T> task) {
    auto done = boost::asio::co_spawn(runtime.executor(), std::move(task), boost::asio::use_future);
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) throw std::runtime_error("task hangs");
    return done.get();
}

// Lets every one of `expected` parties through only once all have arrived;
// gives false to a party that waited in vain.
class Rendezvous {
public:
    explicit Rendezvous(int expected) : expected_(expected) {}
    // The last party to arrive wakes the others. The predicate guards against spurious wakeups,
    // and wait_for gives false if 60 seconds pass before the count is reached.
    bool arrive() {
        std::unique_lock lock(mutex_);
        if (++arrived_ == expected_) all_here_.notify_all();
        return all_here_.wait_for(lock, std::chrono::seconds(60), [this] { return arrived_ >= expected_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable all_here_;
    int arrived_ = 0;
    const int expected_;
};

TEST(Runtime, BlockingJobsRunSideBySideAndTheirTasksFreeTheWorkers) {
    // More jobs than workers, each finishing only when all of them have
    // started: a task that held its worker while waiting, or a pool that ran
    // fewer jobs at once, would leave the rendezvous short.
    for (const std::size_t workers : {1, 4}) {
        SCOPED_TRACE(workers);
        Runtime runtime(workers);
        ASSERT_EQ(runtime.workers(), workers);
        // With 4 workers, 6 jobs must all be inside arrive at once for any of them to pass.
        const int jobs = static_cast<int>(workers) + 2;
        Rendezvous rendezvous(jobs);
        std::vector<std::future<std::string>> outcomes;
        for (int i = 0; i < jobs; ++i) {
            outcomes.push_back(boost::asio::co_spawn(
                runtime.executor(),
                [](Runtime& on, Rendezvous& r) -> boost::asio::awaitable<std::string> {
                    auto arrive = [&r] { return r.arrive(); };
                    auto arrived = co_await on.run_blocking(arrive);
                    // run_blocking's result holds either the job's value or an error text; the
                    // text is passed on so that a failure shows why.
                    co_return arrived ? (*arrived ? "met" : "waited in vain") : arrived.error();
                }(runtime, rendezvous),
                boost::asio::use_future));
        }
        for (auto& outcome : outcomes) {
            ASSERT_EQ(outcome.wait_for(std::chrono::seconds(120)), std::future_status::ready);
            EXPECT_EQ(outcome.get(), "met");
        }
    }
}

TEST(Runtime, AJobThatThrowsGivesAJoinFailureWithItsOwnTaskNumber) {
    Runtime runtime(2);
    auto work = [](Runtime& on) -> boost::asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> texts;
        // The message holds a quote, a line feed and a backslash, which the text must show escaped
        // as \" \n and \\.
        auto throw_exception = []() -> int { throw std::runtime_error("disk \"gone\"\n\\"); };
        auto with_message = co_await on.run_blocking(throw_exception);
        texts.push_back(with_message ? "value" : with_message.error());
        // A thrown value that is no exception has no message, so the text ends after "panicked".
        auto throw_other = []() -> int { throw 42; };
        auto without = co_await on.run_blocking(throw_other);
        texts.push_back(without ? "value" : without.error());
        auto succeed = [] { return std::string("read"); };
        auto fine = co_await on.run_blocking(succeed);
        texts.push_back(fine ? *fine : fine.error());
        co_return texts;
    };
    const std::vector<std::string> texts = run_on_runtime(runtime, work(runtime));
    ASSERT_EQ(texts.size(), 3u);
    std::smatch first, second;
    ASSERT_TRUE(std::regex_match(texts[0], first, std::regex(R"re(task ([1-9][0-9]*) panicked with message "disk \\"gone\\"\\n\\\\")re")))
        << texts[0];
    ASSERT_TRUE(std::regex_match(texts[1], second, std::regex(R"(task ([1-9][0-9]*) panicked)"))) << texts[1];
    // Each run_blocking call gets its own task number.
    EXPECT_NE(first[1], second[1]);
    EXPECT_EQ(texts[2], "read");
}

TEST(Runtime, ATaskEndingByAnExceptionStillAnswersItsCall) {
    Runtime runtime(2);
    test::AnswerProbe probe;
    // The task throws before it answers, so the call of the resolver it was given is answered with
    // kUnansweredText.
    runtime.spawn([](InvokeResolver) -> boost::asio::awaitable<void> {
        throw std::runtime_error("a fault in a command body");
        co_return;
    }(probe.resolver()));
    const Answer answer = probe.wait();
    EXPECT_EQ(answer.kind, Answer::Kind::Error);
    EXPECT_EQ(answer.text, kUnansweredText);
}

// A runtime the program ends never goes; a test's does, with whatever still
// runs on it: a job cannot be stopped from outside, so it is waited for, and
// a task that cannot go on is destroyed, its call answered.
TEST(Runtime, WhenDestroyedItWaitsForRunningJobsAndItsUnfinishedTasksAnswerTheirCalls) {
    using namespace std::chrono_literals;
    test::AnswerProbe on_a_timer, on_a_job;
    std::promise<void> job_started;
    std::atomic<bool> release{false};
    std::atomic<bool> job_ended{false};
    std::thread releaser;
    {
        Runtime runtime(2);
        runtime.spawn([](InvokeResolver) -> boost::asio::awaitable<void> {
            // An hour-long timer keeps this task unfinished when the runtime is destroyed at the
            // end of the block.
            boost::asio::steady_timer an_hour(co_await boost::asio::this_coro::executor, 1h);
            co_await an_hour.async_wait(boost::asio::use_awaitable);
        }(on_a_timer.resolver()));
        runtime.spawn([](Runtime& on, InvokeResolver, std::promise<void>& started, std::atomic<bool>& released,
                         std::atomic<bool>& ended) -> boost::asio::awaitable<void> {
            auto job = [&] {
                started.set_value();
                while (!released) std::this_thread::sleep_for(1ms);
                ended = true;
                return 0;
            };
            co_await on.run_blocking(job);
        }(runtime, on_a_job.resolver(), job_started, release, job_ended));
        ASSERT_EQ(job_started.get_future().wait_for(60s), std::future_status::ready);
        // Ends the job only once the runtime is on its way out.
        releaser = std::thread([&release] {
            // The 300 ms delay gives the block time to end and the destructor time to begin
            // waiting before the job is let go.
            std::this_thread::sleep_for(300ms);
            release = true;
        });
    }
    EXPECT_TRUE(job_ended) << "the runtime went while its job still ran";
    releaser.join();
    for (test::AnswerProbe* probe : {&on_a_timer, &on_a_job}) {
        const Answer answer = probe->wait();
        EXPECT_EQ(answer.kind, Answer::Kind::Error);
        EXPECT_EQ(answer.text, kUnansweredText);
        // Exactly one answer each: destroying the unfinished tasks answers their calls without a
        // second answer.
        EXPECT_EQ(probe->answer_count(), 1);
    }
}

}  // namespace
}  // namespace lumek
