// A value or the one user-facing text that says why there is none.
//
// Every fallible operation of the program returns one of these instead of
// throwing: the text is exactly what the page will show, so it is built where
// the failure is understood and passed through unchanged.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace lumek {

struct Error {
    std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const& { return std::get<1>(state_).text; }
    std::string&& error() && { return std::move(std::get<1>(state_).text); }

private:
    std::variant<T, Error> state_;
};

// For operations that succeed with nothing to give.
struct Done {};

}  // namespace lumek
