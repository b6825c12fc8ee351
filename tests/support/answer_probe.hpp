// Catches the one answer of a call, for tests that start commands.
#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/invocation.hpp"

namespace lumek::test {

class AnswerProbe {
public:
    AnswerProbe() : answers_(std::make_shared<Channel>()) {}

    InvokeResolver resolver() {
        return InvokeResolver([answers = answers_](Answer answer) {
            ++answers->count;
            if (answers->count == 1) answers->first.set_value(std::move(answer));
        });
    }

    Invocation invocation(std::string command, InvokeArguments arguments) {
        return Invocation{std::move(command), std::move(arguments), resolver()};
    }

    // A guard against a hang, not a measure of speed: reading a whole
    // gigabyte on a busy virtual machine takes a while.
    Answer wait() {
        if (future_.wait_for(std::chrono::minutes(10)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer came";
            return Answer{Answer::Kind::Error, "<no answer>", {}};
        }
        return future_.get();
    }

    bool answered() const { return answers_->count > 0; }
    int answer_count() const { return answers_->count; }

private:
    struct Channel {
        std::promise<Answer> first;
        std::atomic<int> count{0};
    };
    std::shared_ptr<Channel> answers_;
    std::future<Answer> future_ = answers_->first.get_future();
};

inline std::string describe(const Answer& answer) {
    switch (answer.kind) {
        case Answer::Kind::Json: return "json " + answer.text;
        case Answer::Kind::Error: return "error " + answer.text;
        case Answer::Kind::Bytes: return "bytes " + std::string(answer.bytes.begin(), answer.bytes.end());
    }
    return "?";
}

}  // namespace lumek::test
