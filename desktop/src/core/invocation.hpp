// One call from the page, as the web-view shell hands it to the dispatcher.
//
// This is the whole boundary between the shell and the commands: the shell
// builds an Invocation for every page call and gives it a sink through which
// the one answer travels back; commands read their arguments from it and
// answer through its resolver. Nothing else of the shell is visible here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumek {

// What a command answers. Json carries an already written, compact JSON text.
struct Answer {
    enum class Kind { Json, Bytes, Error };
    Kind kind = Kind::Error;
    std::string text;                 // Json: the JSON text; Error: the error text
    std::vector<std::uint8_t> bytes;  // Bytes: the raw payload, moved, never copied
};

// The reply path of one call. It answers exactly once: the answering members
// consume the resolver, and a resolver that is destroyed without having
// answered (a command that ended by an exception, a task dropped) answers with
// an error text, so the page is never left waiting.
//
// Each resolver is made with room for one short error text, so that when
// memory has run out a call can still be answered (reject_prepared, and the
// destructor's answer) without allocating anything.
class InvokeResolver {
public:
    using Sink = std::function<void(Answer)>;

    // The longest text that reject_prepared sends whole.
    static constexpr std::size_t kPreparedTextBytes = 128;

    // Throws std::bad_alloc when not even the resolver can be made.
    explicit InvokeResolver(Sink sink);
    InvokeResolver(InvokeResolver&& other) noexcept
        : sink_(std::move(other.sink_)), prepared_(std::move(other.prepared_)) {
        other.sink_ = nullptr;
    }
    InvokeResolver& operator=(InvokeResolver&& other) noexcept;
    InvokeResolver(const InvokeResolver&) = delete;
    InvokeResolver& operator=(const InvokeResolver&) = delete;
    ~InvokeResolver();

    void resolve_json(std::string json_text) &&;
    void resolve_bytes(std::vector<std::uint8_t> bytes) &&;
    void reject(std::string error_text) &&;
    // Answers `error_text` (cut at kPreparedTextBytes) in the room made
    // beforehand: allocates nothing, throws nothing.
    void reject_prepared(std::string_view error_text) && noexcept;

    // Lets the call go without any answer from here: for a call that the shell
    // answers itself (a name that matches no command). Without this, dropping
    // the resolver would answer it a second time.
    void decline() && noexcept;

    bool answered() const noexcept { return !sink_; }

private:
    void answer(Answer a) noexcept;
    Sink sink_;
    std::string prepared_;
};

// The text the page sees when a command ends without answering.
inline constexpr const char* kUnansweredText = "the command ended without an answer";

using InvokeArguments = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct Invocation {
    std::string command;        // exactly as the shell received it
    InvokeArguments arguments;  // as a rule a JSON object; raw bytes when the call carried bytes
    InvokeResolver resolver;
};

}  // namespace lumek
