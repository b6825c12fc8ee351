// Runs one awaitable to its end on an io_context of its own, on the calling
// thread; an exception inside it is thrown again here.
#pragma once

#include <exception>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace lumek::test {

namespace detail {
template <class T>
boost::asio::awaitable<void> store_result(boost::asio::awaitable<T> operation, std::optional<T>* out) {
    out->emplace(co_await std::move(operation));
}
inline void rethrow(std::exception_ptr fault) {
    if (fault) std::rethrow_exception(fault);
}
}  // namespace detail

template <class T>
T run_to_end(boost::asio::awaitable<T> operation) {
    boost::asio::io_context io;
    std::optional<T> out;
    boost::asio::co_spawn(io, detail::store_result(std::move(operation), &out), detail::rethrow);
    io.run();
    return std::move(*out);
}

inline void run_to_end(boost::asio::awaitable<void> operation) {
    boost::asio::io_context io;
    boost::asio::co_spawn(io, std::move(operation), detail::rethrow);
    io.run();
}

}  // namespace lumek::test
