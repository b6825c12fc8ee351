// How a command's outcome reaches the page: exactly once, through the
// resolver of its call. A JSON value goes as compact JSON text with its
// object keys in ascending order, an InspectRecord in its own declared order,
// a file's bytes raw; an error as its text, unchanged.
#pragma once

#include <new>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/commands.hpp"
#include "core/invocation.hpp"
#include "lumek/analysis/analysis_job.hpp"
#include "lumek/result.hpp"

namespace lumek {

// Each answers through `resolver`, which is consumed only once the answer is
// made: when writing the answer throws (std::bad_alloc), the resolver has not
// answered yet.
void answer(InvokeResolver&& resolver, const nlohmann::json& value);
void answer(InvokeResolver&& resolver, const InspectRecord& record);
// The file's memory is given back once the bytes are on their way.
void answer(InvokeResolver&& resolver, FileBytes file);

template <class T>
void answer(InvokeResolver&& resolver, Result<T> outcome) {
    if (!outcome) return std::move(resolver).reject(std::move(outcome).error());
    answer(std::move(resolver), std::move(outcome).value());
}

// Runs a command body to its end, then answers the call with what it gave.
// The task the dispatcher starts for every command. When memory runs out in
// the body or while its answer is written, the call is answered with
// `out_of_memory_text`, a constant sent from room the resolver made before.
template <class T>
boost::asio::awaitable<void> answer_once(boost::asio::awaitable<T> body, InvokeResolver resolver,
                                         std::string_view out_of_memory_text = kUnansweredText) {
    try {
        // Awaited apart from the call that answers: GCC 12 keeps a temporary
        // made in the same full expression as a co_await at the wrong place.
        T outcome = co_await std::move(body);
        answer(std::move(resolver), std::move(outcome));
    } catch (const std::bad_alloc&) {
        std::move(resolver).reject_prepared(out_of_memory_text);
    }
}

}  // namespace lumek
