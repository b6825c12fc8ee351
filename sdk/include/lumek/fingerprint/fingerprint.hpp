// The acoustic fingerprint: one 32-bit word per frame of the sound at
// 11025 Hz, describing how its energy spreads over the twelve semitone
// classes; and the ISCC audio code of those words.
//
// Every constant, order of operations, rounding and clamp behind these is
// part of the fingerprint's definition: the registry matches these exact
// bits, and the fingerprint module built from the same source must give the
// same words. Its sources are built with -ffp-contract=off; a fused
// multiply-add would round once where the definition rounds twice.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lumek/audio/signal.hpp"

namespace lumek {

// The analysis services' threads (AnalysisServices::compute()).
class ComputePool;

// One word per frame from the 20th frame on; the program holds them signed,
// only the bits matter. Classifier 0's code is in bits 31-30, classifier 15's
// in bits 1-0.
using FingerprintWords = std::vector<std::int32_t>;

// Samples widened to double, resampled to 11025 Hz when needed, scaled by
// 32767, rounded half away from zero, clamped to 16 bits (NaN gives 0).
// Rate 0 has no conversion ratio and gives no words.
//
// The resampling and the frames' transforms are spread over `pool`'s threads
// (without a pool everything runs on the calling thread); every word is the
// same bits however many threads there are. Blocks the caller until done.
// Throws std::bad_alloc when its buffers cannot be had.
FingerprintWords compute_fingerprint(std::span<const float> samples, std::uint32_t sample_rate,
                                     ComputePool& pool);
FingerprintWords compute_fingerprint(const MonoSignal& signal, ComputePool& pool);
FingerprintWords compute_fingerprint(std::span<const float> samples, std::uint32_t sample_rate);
FingerprintWords compute_fingerprint(const MonoSignal& signal);

// The ISCC audio Content-Code of the words: "ISCC:" and 16 base32 characters
// over a 2-byte header and two 32-bit similarity hashes (all words, first
// quarter of the words). Always 21 characters; no words give
// "ISCC:EIAQAAAAAAAAAAAA".
std::string compute_iscc_audio_code(std::span<const std::int32_t> words);

}  // namespace lumek
