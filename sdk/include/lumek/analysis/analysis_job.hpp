// The analysis job: everything the program learns natively about one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "lumek/analysis/analysis_services.hpp"
#include "lumek/result.hpp"

namespace lumek {

// The answer of the inspect command, in its declared key order.
struct InspectRecord {
    std::string path;                         // exactly as passed in
    std::string name;                         // last component, lossy UTF-8; "" when none
    std::uint64_t bytes = 0;                  // length from the metadata at the start
    std::string file_sha256;                  // always present
    std::optional<std::string> audio_sha256;  // absent exactly when not WAV/FLAC
    std::optional<std::string> fingerprint;   // base64 words; absent below 24 words
    std::optional<std::string> iscc;          // present exactly when fingerprint is
    std::optional<double> seconds;            // mono samples / rate; may be inf or NaN
};

// Fewer words than this count as no fingerprint.
constexpr std::size_t kMinimumFingerprintWords = 24;

// When an allocation fails where no reservation was refused (the budget
// cannot see thread stacks, allocator arenas or other programs), the job
// ends with its step's text: the decoder's and the fingerprint's below, the
// hashes' kHashMemoryText, and kInspectMemoryText for the rest (the name,
// the record, any failure's own text). The constants are for those who must
// answer without allocating.
inline constexpr const char* kHashMemoryText = "not enough memory to hash this file: the system has none left";
inline constexpr const char* kInspectMemoryText = "not enough memory to inspect this file: the system has none left";

// Blocking; returns when all of it is done. The calling thread decodes and
// mixes, and the file is closed again before anything else starts. Then the
// fingerprint of the samples in memory is computed on the caller together
// with the threads of services.compute, which concurrent jobs share, while
// one of that pool's free threads hashes the file and then its audio (the
// caller does so after the fingerprint when no thread is free). So the file
// is opened up to three times, one after another and never twice at once:
// decoder, file hash, audio hash; a pipe is read as any other file.
// Errors, whichever step ends first, are the earliest step's in this order:
// "cannot read {}: {}" (metadata), "{} is not a file", the decoder's four
// texts, the fingerprint's "not enough memory ..." texts below,
// "cannot open {}: {}" / "cannot read {}: {}" (file hash), the decoder's
// texts again (audio hash). A failure of the decoder or the file hash ends
// the job before the file is opened again, and a hash not yet begun when the
// fingerprint fails is skipped.
//
// Memory: the decoded samples (the mono mix is made in place over them), then
// the mono signal and everything the fingerprint holds (its 16-bit signal at
// 11025 Hz and its working buffers), are reserved from services.memory
// before they are allocated and given back when the fingerprint ends. When another job
// holds what this one needs, it ends with "not enough memory to decode this
// file: ..." or "not enough memory to fingerprint this file: its signal needs
// X, Y available". A fingerprint that would not fit even in the whole budget
// (a rate of a few hertz) gives a record without fingerprint, as a file that
// cannot have one. Throws std::bad_alloc only when not even the failure's
// text can be made.
Result<InspectRecord> inspect_file(std::string path, const AnalysisServices& services);

// Standard padded base64 of the words as 4-byte little-endian values.
std::string encode_fingerprint_base64(std::span<const std::int32_t> words);

}  // namespace lumek
