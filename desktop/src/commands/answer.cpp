/*
 * Implements the plain answer overloads: JSON values go through write_json, records through
 * record_json, and file bytes move into resolve_bytes.
 */
#include "commands/answer.hpp"

#include "commands/record_json.hpp"
#include "core/json_text.hpp"

namespace lumek {

void answer(InvokeResolver&& resolver, const nlohmann::json& value) { std::move(resolver).resolve_json(write_json(value)); }

void answer(InvokeResolver&& resolver, const InspectRecord& record) {
    std::move(resolver).resolve_json(record_json(record));
}

void answer(InvokeResolver&& resolver, FileBytes file) { std::move(resolver).resolve_bytes(std::move(file.bytes)); }

}  // namespace lumek
