// The asynchronous runtime the commands run on.
//
// One object, made by the program's start and handed on to whatever starts
// or awaits work (the dispatcher, the commands); tests make their own. Its
// worker threads run the command tasks, and its blocking pool runs file work
// so that no worker ever waits on a disk.
//
// The program never destroys its runtime: its event loop ends the process,
// so running tasks and blocking jobs are not waited for. A runtime that is
// destroyed (a test's) first stops its workers, then waits for the blocking
// jobs that are running (file work cannot be stopped from outside, so a job
// that never ends keeps the destructor waiting), and then destroys every task
// that has not ended: each unanswered resolver among them answers its call.
//
// Threads: spawn, executor and run_blocking may be used from any thread; the
// destructor must not run on one of the runtime's own threads.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "lumek/result.hpp"

namespace lumek {

namespace blocking_detail {

// A unit of work for the blocking pool: runs once, or is told that it never
// will (no thread could be started for it, or the runtime is ending).
class Job {
public:
    virtual ~Job() = default;
    virtual void run() noexcept = 0;
    virtual void abandon() noexcept = 0;
};

std::string cancelled_text(std::uint64_t id);
std::string panicked_text(std::uint64_t id, const std::exception_ptr& failure);

void pause_before_posting_again() noexcept;

// Posts `resume` to `executor`, again and again after a pause while memory
// for the posting cannot be had: the job's outcome is already made, and
// dropping it would leave its task waiting for ever. Never throws.
template <class Executor, class Resume>
void post_until_posted(const Executor& executor, const Resume& resume) noexcept {
    for (;;) {
        try {
            boost::asio::post(executor, Resume(resume));
            return;
        } catch (...) {
        }
        pause_before_posting_again();
    }
}

template <class Work, class Handler>
class CompletingJob final : public Job {
public:
    using Value = std::invoke_result_t<Work&>;

    // `out_of_memory_text`: the outcome when the work or its failure's text
    // runs out of memory; empty: the panic text of std::bad_alloc. Made here,
    // while allocating can still fail the caller, so that finishing never
    // needs to allocate.
    CompletingJob(Work work, Handler handler, std::uint64_t id, std::string_view out_of_memory_text)
        : work_(std::move(work)),
          completion_(std::make_shared<Completion>(std::move(handler))),
          resume_on_(boost::asio::prefer(boost::asio::get_associated_executor(completion_->handler),
                                         boost::asio::execution::outstanding_work.tracked)),
          id_(id),
          out_of_memory_(out_of_memory_text.empty() ? panicked_text(id, std::make_exception_ptr(std::bad_alloc()))
                                                    : std::string(out_of_memory_text)) {}

    void run() noexcept override {
        try {
            completion_->outcome.emplace(work_());
        } catch (const std::bad_alloc&) {
            completion_->outcome.emplace(fail(std::move(out_of_memory_)));
        } catch (...) {
            try {
                completion_->outcome.emplace(fail(panicked_text(id_, std::current_exception())));
            } catch (...) {
                completion_->outcome.emplace(fail(std::move(out_of_memory_)));
            }
        }
        complete();
    }

    void abandon() noexcept override {
        try {
            completion_->outcome.emplace(fail(cancelled_text(id_)));
        } catch (...) {
            completion_->outcome.emplace(fail(std::move(out_of_memory_)));
        }
        complete();
    }

private:
    // What resumes the waiting task, made with the job: copying the pointer
    // to it into the posted function allocates nothing but what the posting
    // itself needs.
    struct Completion {
        explicit Completion(Handler h) : handler(std::move(h)) {}
        Handler handler;
        std::optional<Result<Value>> outcome;
    };

    void complete() noexcept {
        post_until_posted(resume_on_, [completion = completion_]() mutable {
            std::move(completion->handler)(std::move(*completion->outcome));
        });
        // Once posted, the posted function alone holds it: a runtime that
        // ends before it runs destroys it, and with it the waiting task.
        completion_.reset();
    }

    Work work_;
    std::shared_ptr<Completion> completion_;
    // Keeps the waiting task's executor counted as busy until it resumes.
    std::decay_t<decltype(boost::asio::prefer(std::declval<boost::asio::associated_executor_t<Handler>>(),
                                              boost::asio::execution::outstanding_work.tracked))>
        resume_on_;
    std::uint64_t id_;
    std::string out_of_memory_;
};

}  // namespace blocking_detail

class Runtime {
public:
    // Starts `workers` worker threads (at least one is asked for). The
    // program asks for one per processor it may run on, as the analysis's
    // compute pool does. When the system will not start them all, the ones
    // started share the work; when it starts none, every task handed to
    // spawn is dropped (see spawn).
    explicit Runtime(std::size_t workers);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    // How many worker threads run.
    std::size_t workers() const noexcept;

    // The executor of the worker threads.
    boost::asio::any_io_executor executor() const;

    // Starts `task` on the worker threads and returns at once; nothing waits
    // for it and nothing cancels it. An exception that escapes the task ends
    // it: its frame is destroyed, and with it any resolver that has not
    // answered. Does not throw; a task that cannot be started is dropped the
    // same way.
    void spawn(boost::asio::awaitable<void> task);

    // Runs `work` on a thread of the blocking pool and waits for its end
    // without holding a worker. Gives the work's value, or a join failure:
    // "task {id} panicked with message \"...\"" (or "task {id} panicked") when
    // the work threw, "task {id} was cancelled" when no thread could be
    // started for it. Every job gets its own decimal id. When the work throws
    // std::bad_alloc, or memory runs out for the failure's text, the failure
    // is `out_of_memory_text` (when empty, the panic text of std::bad_alloc),
    // prepared before the job starts: finishing a job never allocates beyond
    // posting its outcome, and never throws out of a pool thread. Throws
    // std::bad_alloc into the awaiting task when the job cannot be made.
    //
    // The work is moved away from the caller's variable. It must be a named
    // variable: GCC 12 builds the captures of a lambda written out inside a
    // co_await expression at the wrong place and destroys them twice.
    template <class Work>
        requires std::invocable<Work&> && (!std::is_void_v<std::invoke_result_t<Work&>>)
    boost::asio::awaitable<Result<std::invoke_result_t<Work&>>> run_blocking(Work& work,
                                                                             std::string_view out_of_memory_text = {}) {
        using Value = std::invoke_result_t<Work&>;
        return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Result<Value>)>(
            [this, out_of_memory_text](auto handler, Work work) {
                using Handler = decltype(handler);
                submit(std::make_unique<blocking_detail::CompletingJob<Work, Handler>>(
                    std::move(work), std::move(handler), next_task_id(), out_of_memory_text));
            },
            boost::asio::use_awaitable, std::move(work));
    }

private:
    // Hands the job to a pool thread; the pool owns it from here on.
    void submit(std::unique_ptr<blocking_detail::Job> job);
    // A fresh task number for join-failure texts.
    std::uint64_t next_task_id();

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lumek
