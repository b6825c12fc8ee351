// Runs one awaitable to its end on an io_context of its own.
#pragma once

#include <exception>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace lumek::testing {

template <class T>
boost::asio::awaitable<void> store_result(boost::asio::awaitable<T> operation, std::optional<T>* out) {
    out->emplace(co_await std::move(operation));
}

template <class T>
T run_sync(boost::asio::awaitable<T> operation) {
    boost::asio::io_context io;
    std::optional<T> out;
    boost::asio::co_spawn(io, store_result(std::move(operation), &out), [](std::exception_ptr fault) {
        if (fault) std::rethrow_exception(fault);
    });
    io.run();
    return std::move(*out);
}

}  // namespace lumek::testing
