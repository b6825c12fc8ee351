#include "core/invocation.hpp"

#include <algorithm>

namespace lumek {

InvokeResolver::InvokeResolver(Sink sink) : sink_(std::move(sink)) { prepared_.reserve(kPreparedTextBytes); }

InvokeResolver& InvokeResolver::operator=(InvokeResolver&& other) noexcept {
    if (this != &other) {
        if (sink_) std::move(*this).reject_prepared(kUnansweredText);
        sink_ = std::move(other.sink_);
        prepared_ = std::move(other.prepared_);
        other.sink_ = nullptr;
    }
    return *this;
}

InvokeResolver::~InvokeResolver() {
    if (sink_) std::move(*this).reject_prepared(kUnansweredText);
}

void InvokeResolver::resolve_json(std::string json_text) && {
    answer(Answer{Answer::Kind::Json, std::move(json_text), {}});
}

void InvokeResolver::resolve_bytes(std::vector<std::uint8_t> bytes) && {
    answer(Answer{Answer::Kind::Bytes, {}, std::move(bytes)});
}

void InvokeResolver::reject(std::string error_text) && {
    answer(Answer{Answer::Kind::Error, std::move(error_text), {}});
}

void InvokeResolver::reject_prepared(std::string_view error_text) && noexcept {
    // Within the capacity reserved at construction, assign copies in place.
    prepared_.assign(error_text.substr(0, std::min(error_text.size(), prepared_.capacity())));
    answer(Answer{Answer::Kind::Error, std::move(prepared_), {}});
}

void InvokeResolver::decline() && noexcept { sink_ = nullptr; }

void InvokeResolver::answer(Answer a) noexcept {
    // Taking the sink first makes a second answer a no-op even if the sink
    // itself throws or re-enters.
    Sink sink = std::move(sink_);
    sink_ = nullptr;
    if (sink) {
        try {
            sink(std::move(a));
        } catch (...) {
            // The shell's sink failing must not take the command task down.
        }
    }
}

}  // namespace lumek
