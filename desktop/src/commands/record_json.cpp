/*
 * Writes an InspectRecord as one JSON object by hand. RecordWriter appends each field in the order
 * its methods are called and opens the object with the first key, and finish closes it.
 * record_json fixes the key order through its sequence of calls.
 */
#include "commands/record_json.hpp"

#include <optional>
#include <string_view>

#include "core/json_text.hpp"

namespace lumek {
namespace {

class RecordWriter {
public:
    void text(std::string_view key, std::string_view value) { field(key) += json_string_literal(value); }
    void text_or_null(std::string_view key, const std::optional<std::string>& value) {
        field(key) += value ? json_string_literal(*value) : "null";
    }
    void number(std::string_view key, std::uint64_t value) { field(key) += std::to_string(value); }
    void number_or_null(std::string_view key, const std::optional<double>& value) {
        field(key) += value ? json_number_text(*value) : "null";
    }
    // Rvalue-qualified: finishing moves the text out, leaving the writer spent.
    std::string finish() && { return std::move(out_) + '}'; }

private:
    std::string& field(std::string_view key) {
        // Empty output means no field has been written yet, so the opening brace takes the place
        // of the first comma.
        out_ += out_.empty() ? '{' : ',';
        out_ += '"';
        out_ += key;  // our own keys: plain lower-case words
        out_ += "\":";
        return out_;
    }
    std::string out_;
};

}  // namespace

std::string record_json(const InspectRecord& record) {
    RecordWriter writer;
    writer.text("path", record.path);
    writer.text("name", record.name);
    writer.number("bytes", record.bytes);
    writer.text("file_sha256", record.file_sha256);
    writer.text_or_null("audio_sha256", record.audio_sha256);
    writer.text_or_null("fingerprint", record.fingerprint);
    writer.text_or_null("iscc", record.iscc);
    writer.number_or_null("seconds", record.seconds);
    return std::move(writer).finish();
}

}  // namespace lumek
