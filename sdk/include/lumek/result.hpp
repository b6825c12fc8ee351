// A value or the one user-facing text that says why there is none.
//
// Every fallible operation of the program returns one of these instead of
// throwing: the text is exactly what the page will show, so it is built where
// the failure is understood and passed through unchanged.
#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumek {

struct Error {
    std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

template <class T>
class Result;

namespace result_detail {
template <class R>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};
}  // namespace result_detail

template <class T>
class [[nodiscard]] Result {
public:
    using value_type = T;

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

    // The next step, given the value: its own Result is the outcome. An error
    // skips the step and passes on unchanged.
    template <class F>
    auto and_then(F&& step) && {
        using Next = std::invoke_result_t<F, T&&>;
        static_assert(result_detail::is_result<Next>::value, "and_then takes a step that gives a Result");
        if (!ok()) return Next(std::move(std::get<1>(state_)));
        return std::invoke(std::forward<F>(step), std::move(value()));
    }
    template <class F>
    auto and_then(F&& step) const& {
        using Next = std::invoke_result_t<F, const T&>;
        static_assert(result_detail::is_result<Next>::value, "and_then takes a step that gives a Result");
        if (!ok()) return Next(std::get<1>(state_));
        return std::invoke(std::forward<F>(step), value());
    }

    // The value made into another by a step that cannot fail. An error passes
    // on unchanged.
    template <class F>
    auto transform(F&& step) && {
        using Next = std::invoke_result_t<F, T&&>;
        static_assert(!std::is_void_v<Next>, "transform takes a step that gives a value");
        if (!ok()) return Result<Next>(std::move(std::get<1>(state_)));
        return Result<Next>(std::invoke(std::forward<F>(step), std::move(value())));
    }
    template <class F>
    auto transform(F&& step) const& {
        using Next = std::invoke_result_t<F, const T&>;
        static_assert(!std::is_void_v<Next>, "transform takes a step that gives a value");
        if (!ok()) return Result<Next>(std::get<1>(state_));
        return Result<Next>(std::invoke(std::forward<F>(step), value()));
    }

    // The error text made into another (a prefix, a text of our own in place
    // of a library's); a value passes on unchanged.
    template <class F>
        requires std::convertible_to<std::invoke_result_t<F, std::string&&>, std::string>
    Result transform_error(F&& step) && {
        if (ok()) return std::move(*this);
        return fail(std::invoke(std::forward<F>(step), std::move(std::get<1>(state_).text)));
    }

private:
    std::variant<T, Error> state_;
};

// For operations that succeed with nothing to give.
struct Done {};

}  // namespace lumek
