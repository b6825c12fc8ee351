// The inspect command's answer as JSON text.
#pragma once

#include <string>

#include "lumek/analysis/analysis_job.hpp"

namespace lumek {

// One compact object with the record's keys in their declared order: path,
// name, bytes, file_sha256, audio_sha256, fingerprint, iscc, seconds. Absent
// texts are null; seconds is the shortest round-trip number, or null when
// absent or not finite.
std::string record_json(const InspectRecord& record);

}  // namespace lumek
