// The resampler's inner loops on AVX2 and AVX-512, picked once by what the
// processor has.
//
// Recurring weights: one unaligned load of consecutive outputs' samples per
// tap and vector, eight vectors of outputs at a time so that the additions
// of one output never wait on each other's latency. Other rates: one vector
// lane per output, every tap's weight from our inline vector sine and cosine
// (tap_trig_x86.hpp), which may differ from the scalar functions in the last
// bits; a resampled sample changes only when its exact value lies within
// that much of a rounding step, which the fingerprint tests measure against
// the plain form. In both, each lane adds its own terms in the plain order.
//
// The functions carry their instruction set as a target attribute rather than
// the file a compiler flag, so nothing compiled here (an inline function of a
// header, say) can leak AVX instructions into code that runs anywhere.
#include <immintrin.h>

#include "fingerprint/resample_parts.hpp"
#include "fingerprint/tap_trig_x86.hpp"

#define LUMEK_AVX2 __attribute__((target("avx2")))
#define LUMEK_AVX2_FMA __attribute__((target("avx2,fma")))
#define LUMEK_AVX512 __attribute__((target("avx512f")))

namespace lumek::detail {
namespace {

constexpr std::size_t kVectors = 8;  // vectors of outputs summed side by side

// One line of the next block's samples is asked for every this many taps of
// a group: one request at a time, spread over the sums, never a burst that
// fills the processor's queue of misses and stalls the sums behind it. At a
// stride of 4 that is about twice the lines a block needs, and they arrive in
// the second-level cache while the arithmetic runs.
constexpr std::size_t kTapsPerRequest = 8;
constexpr std::size_t kLineFloats = 16;

LUMEK_AVX512 void recurring_sums_avx512(const double* rows, const std::size_t* offsets,
                                        const double* weights, std::size_t taps,
                                        std::size_t outputs, double* acc, const float* ahead,
                                        std::size_t ahead_count) {
    constexpr std::size_t width = 8, group = width * kVectors;
    const float* const ahead_end = ahead + ahead_count;
    std::size_t j = 0;
    for (; j + group <= outputs; j += group) {
        __m512d a[kVectors];
        for (auto& v : a) v = _mm512_setzero_pd();
        for (std::size_t t0 = 0; t0 < taps; t0 += kTapsPerRequest) {
            if (ahead < ahead_end) {
                _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T1);
                ahead += kLineFloats;
            }
            const std::size_t t_end = t0 + kTapsPerRequest < taps ? t0 + kTapsPerRequest : taps;
            for (std::size_t t = t0; t < t_end; ++t) {
                const double* r = rows + offsets[t] + j;
                const __m512d w = _mm512_set1_pd(weights[t]);
                for (std::size_t v = 0; v < kVectors; ++v)
                    a[v] = _mm512_add_pd(a[v], _mm512_mul_pd(_mm512_loadu_pd(r + v * width), w));
            }
        }
        for (std::size_t v = 0; v < kVectors; ++v) _mm512_storeu_pd(acc + j + v * width, a[v]);
    }
    for (; j + width <= outputs; j += width) {
        __m512d a = _mm512_setzero_pd();
        for (std::size_t t = 0; t < taps; ++t)
            a = _mm512_add_pd(a, _mm512_mul_pd(_mm512_loadu_pd(rows + offsets[t] + j),
                                               _mm512_set1_pd(weights[t])));
        _mm512_storeu_pd(acc + j, a);
    }
    recurring_sums_plain(rows + j, offsets, weights, taps, outputs - j, acc + j);
}

LUMEK_AVX2 void recurring_sums_avx2(const double* rows, const std::size_t* offsets,
                                    const double* weights, std::size_t taps, std::size_t outputs,
                                    double* acc, const float* /*ahead*/, std::size_t /*ahead_count*/) {
    constexpr std::size_t width = 4, group = width * kVectors;
    std::size_t j = 0;
    for (; j + group <= outputs; j += group) {
        __m256d a[kVectors];
        for (auto& v : a) v = _mm256_setzero_pd();
        for (std::size_t t = 0; t < taps; ++t) {
            const double* r = rows + offsets[t] + j;
            const __m256d w = _mm256_set1_pd(weights[t]);
            for (std::size_t v = 0; v < kVectors; ++v)
                a[v] = _mm256_add_pd(a[v], _mm256_mul_pd(_mm256_loadu_pd(r + v * width), w));
        }
        for (std::size_t v = 0; v < kVectors; ++v) _mm256_storeu_pd(acc + j + v * width, a[v]);
    }
    recurring_sums_plain(rows + j, offsets, weights, taps, outputs - j, acc + j);
}

// Other rates: vectors of outputs, one output per lane, `kSide` vectors
// side by side, so that one vector's division and blends run while the
// other's sine and cosine do. Each step makes one tap's weight per lane and
// adds it at once. A lane's o starts at its first tap and steps by one: every
// o is a whole number below 2^53, so it equals first + k exactly, and a lane
// whose taps have run out (o at or past first + count) adds nothing.
constexpr std::size_t kSide = 2;

// The mask of a vector of 16 floats' first `count` (none when count <= 0).
inline __mmask16 first_of(std::int64_t count) {
    return count >= 16 ? __mmask16{0xFFFF} : count <= 0 ? __mmask16{0} : static_cast<__mmask16>((1u << count) - 1);
}

// Eight outputs a vector. Their taps start within a few samples of each
// other: while every lane's first tap lies within 32 samples of the first
// lane's, each step loads those 32 samples (masked past the last sample any
// lane's taps reach, so nothing outside them is read) and one permute picks
// the eight out of them. Where outputs lie far apart (high rates) a masked
// gather reads them one by one.
template <std::size_t side>
LUMEK_AVX512 void general_sums_avx512_side(const float* s, double cutoff, const GeneralTaps* taps,
                                           std::size_t outputs, double* acc, double* wsum) {
    constexpr std::size_t width = 8, group = width * side;
    const __m512d pi = _mm512_set1_pd(kPi);
    const __m512d sixteenth = _mm512_set1_pd(0.0625);
    const __m512d half = _mm512_set1_pd(0.5);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d tiny = _mm512_set1_pd(1e-12);
    const __m512d cut = _mm512_set1_pd(cutoff);
    std::size_t l = 0;
    for (; l + group <= outputs; l += group) {
        __m512d o[side], centre[side], end[side], a[side], w[side];
        __m512i firsts64[side];
        __m512i from_first[side];  // each lane's first tap less the vector's first lane's, as 32 bits
        std::int64_t first[side], last_load[side];
        bool close[side];
        std::int64_t most = 0;
        for (std::size_t v = 0; v < side; ++v) {
            const GeneralTaps* t = taps + l + v * width;
            alignas(64) double centres[width], firsts[width], ends[width];
            alignas(64) std::int64_t indices[width];
            alignas(64) std::int32_t offsets[16] = {};
            first[v] = t[0].first;
            std::int64_t last = 0;  // the highest sample any lane's taps reach
            close[v] = true;
            for (std::size_t k = 0; k < width; ++k) {
                centres[k] = t[k].centre;
                firsts[k] = static_cast<double>(t[k].first);
                ends[k] = static_cast<double>(t[k].first + t[k].count);
                indices[k] = t[k].first;
                const std::int64_t offset = t[k].first - first[v];
                close[v] = close[v] && offset >= 0 && offset < 32;
                offsets[k] = close[v] ? static_cast<std::int32_t>(offset) : 0;
                most = t[k].count > most ? t[k].count : most;
                last = t[k].count > 0 && t[k].first + t[k].count - 1 > last ? t[k].first + t[k].count - 1 : last;
            }
            // The last step whose two loads end at or before `last`.
            last_load[v] = last - 31 - first[v];
            o[v] = _mm512_load_pd(firsts);
            centre[v] = _mm512_load_pd(centres);
            end[v] = _mm512_load_pd(ends);
            firsts64[v] = _mm512_load_si512(indices);
            from_first[v] = _mm512_load_si512(offsets);
            a[v] = _mm512_setzero_pd();
            w[v] = _mm512_setzero_pd();
        }
        for (std::int64_t k = 0; k < most; ++k) {
            __m512d u[side], angle[side], sine[side], cosine[side];
            for (std::size_t v = 0; v < side; ++v) {
                // The plain formula, lane by lane.
                u[v] = _mm512_mul_pd(_mm512_sub_pd(o[v], centre[v]), cut);
                angle[v] = _mm512_mul_pd(u[v], pi);
            }
            for (std::size_t v = 0; v < side; ++v) sine[v] = tap_sine(angle[v]);
            for (std::size_t v = 0; v < side; ++v) cosine[v] = tap_cosine(_mm512_mul_pd(angle[v], sixteenth));
            for (std::size_t v = 0; v < side; ++v) {
                const __mmask8 at_centre = _mm512_cmp_pd_mask(_mm512_abs_pd(u[v]), tiny, _CMP_LT_OQ);
                const __m512d sinc = _mm512_mask_blend_pd(at_centre, _mm512_div_pd(sine[v], angle[v]), one);
                const __m512d window = _mm512_add_pd(_mm512_mul_pd(cosine[v], half), half);
                const __m512d weight = _mm512_mul_pd(window, sinc);
                const __mmask8 inside = _mm512_cmp_pd_mask(o[v], end[v], _CMP_LT_OQ);
                __m256 sample;
                if (close[v]) {
                    const float* at = s + first[v] + k;
                    __m512 low, high;
                    if (k <= last_load[v]) {
                        low = _mm512_loadu_ps(at);
                        high = _mm512_loadu_ps(at + 16);
                    } else {
                        // The last steps: only the samples up to `last` are read.
                        const std::int64_t left = last_load[v] + 32 - k;  // samples from `at` to `last`
                        low = _mm512_maskz_loadu_ps(first_of(left), at);
                        high = _mm512_maskz_loadu_ps(first_of(left - 16), at + 16);
                    }
                    const __m512 picked = _mm512_permutex2var_ps(low, from_first[v], high);
                    sample = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, _mm512_castps_pd(picked), 0));
                } else {
                    sample = _mm512_mask_i64gather_ps(_mm256_setzero_ps(), inside,
                                                      _mm512_add_epi64(firsts64[v], _mm512_set1_epi64(k)), s, 4);
                }
                a[v] = _mm512_mask_add_pd(a[v], inside, a[v], _mm512_mul_pd(_mm512_maskz_cvtps_pd(0xFF, sample), weight));
                w[v] = _mm512_mask_add_pd(w[v], inside, w[v], weight);
                o[v] = _mm512_add_pd(o[v], one);
            }
        }
        for (std::size_t v = 0; v < side; ++v) {
            _mm512_storeu_pd(acc + l + v * width, a[v]);
            _mm512_storeu_pd(wsum + l + v * width, w[v]);
        }
    }
    if constexpr (side > 1) {
        general_sums_avx512_side<1>(s, cutoff, taps + l, outputs - l, acc + l, wsum + l);
    } else {
        general_sums_plain(s, cutoff, taps + l, outputs - l, acc + l, wsum + l);
    }
}

LUMEK_AVX512 void general_sums_avx512(const float* s, double cutoff, const GeneralTaps* taps,
                                      std::size_t outputs, double* acc, double* wsum) {
    general_sums_avx512_side<kSide>(s, cutoff, taps, outputs, acc, wsum);
}

// Four outputs a vector; samples by gather, a lane past its taps reading
// sample 0 instead and adding nothing. Compiled for FMA so that the sine and
// cosine inline; with -ffp-contract=off nothing else here is fused.
template <std::size_t side>
LUMEK_AVX2_FMA void general_sums_avx2_side(const float* s, double cutoff, const GeneralTaps* taps,
                                       std::size_t outputs, double* acc, double* wsum) {
    constexpr std::size_t width = 4, group = width * side;
    const __m256d pi = _mm256_set1_pd(kPi);
    const __m256d sixteenth = _mm256_set1_pd(0.0625);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d tiny = _mm256_set1_pd(1e-12);
    const __m256d cut = _mm256_set1_pd(cutoff);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    std::size_t l = 0;
    for (; l + group <= outputs; l += group) {
        __m256d o[side], centre[side], end[side], a[side], w[side];
        __m256i first[side];
        std::int64_t most = 0;
        for (std::size_t v = 0; v < side; ++v) {
            const GeneralTaps* t = taps + l + v * width;
            alignas(32) double centres[width], firsts[width], ends[width];
            alignas(32) std::int64_t indices[width];
            for (std::size_t k = 0; k < width; ++k) {
                centres[k] = t[k].centre;
                firsts[k] = static_cast<double>(t[k].first);
                ends[k] = static_cast<double>(t[k].first + t[k].count);
                indices[k] = t[k].first;
                most = t[k].count > most ? t[k].count : most;
            }
            o[v] = _mm256_load_pd(firsts);
            centre[v] = _mm256_load_pd(centres);
            end[v] = _mm256_load_pd(ends);
            first[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(indices));
            a[v] = _mm256_setzero_pd();
            w[v] = _mm256_setzero_pd();
        }
        for (std::int64_t k = 0; k < most; ++k) {
            __m256d u[side], angle[side], sine[side], cosine[side];
            for (std::size_t v = 0; v < side; ++v) {
                u[v] = _mm256_mul_pd(_mm256_sub_pd(o[v], centre[v]), cut);
                angle[v] = _mm256_mul_pd(u[v], pi);
            }
            for (std::size_t v = 0; v < side; ++v) sine[v] = tap_sine(angle[v]);
            for (std::size_t v = 0; v < side; ++v) cosine[v] = tap_cosine(_mm256_mul_pd(angle[v], sixteenth));
            const __m256i step = _mm256_set1_epi64x(k);
            for (std::size_t v = 0; v < side; ++v) {
                const __m256d at_centre = _mm256_cmp_pd(_mm256_and_pd(u[v], magnitude), tiny, _CMP_LT_OQ);
                const __m256d sinc = _mm256_blendv_pd(_mm256_div_pd(sine[v], angle[v]), one, at_centre);
                const __m256d window = _mm256_add_pd(_mm256_mul_pd(cosine[v], half), half);
                const __m256d weight = _mm256_mul_pd(window, sinc);
                const __m256d inside = _mm256_cmp_pd(o[v], end[v], _CMP_LT_OQ);
                const __m256i at = _mm256_and_si256(_mm256_add_epi64(first[v], step), _mm256_castpd_si256(inside));
                const __m256d sample = _mm256_cvtps_pd(_mm256_i64gather_ps(s, at, 4));
                a[v] = _mm256_blendv_pd(a[v], _mm256_add_pd(a[v], _mm256_mul_pd(sample, weight)), inside);
                w[v] = _mm256_blendv_pd(w[v], _mm256_add_pd(w[v], weight), inside);
                o[v] = _mm256_add_pd(o[v], one);
            }
        }
        for (std::size_t v = 0; v < side; ++v) {
            _mm256_storeu_pd(acc + l + v * width, a[v]);
            _mm256_storeu_pd(wsum + l + v * width, w[v]);
        }
    }
    if constexpr (side > 1) {
        general_sums_avx2_side<1>(s, cutoff, taps + l, outputs - l, acc + l, wsum + l);
    } else {
        general_sums_plain(s, cutoff, taps + l, outputs - l, acc + l, wsum + l);
    }
}

LUMEK_AVX2_FMA void general_sums_avx2(const float* s, double cutoff, const GeneralTaps* taps,
                                  std::size_t outputs, double* acc, double* wsum) {
    general_sums_avx2_side<kSide>(s, cutoff, taps, outputs, acc, wsum);
}

// With the stride known, the compiler turns the sort into vector shuffles.
template <std::size_t stride>
LUMEK_AVX512 void phase_rows_avx512(const float* s, std::size_t span, double* rows) {
    for (std::size_t r = 0; r < stride; ++r)
        for (std::size_t m = 0; m < span; ++m) rows[r * span + m] = static_cast<double>(s[m * stride + r]);
}

LUMEK_AVX512 inline void store_widened(double* row, __m512 entries) {
    const __m512d both = _mm512_castps_pd(entries);
    _mm512_storeu_pd(row, _mm512_maskz_cvtps_pd(0xFF, _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, both, 0))));
    _mm512_storeu_pd(row + 8, _mm512_maskz_cvtps_pd(0xFF, _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, both, 1))));
}

// Samples requested this far ahead of the sort: the first read of the
// signal comes from memory, and the requests overlap it with the work.
constexpr std::size_t kPrefetchFloats = 1024;

// Stride 4 (44.1 kHz) in one pass: sixteen entries of each row from 64
// consecutive samples, in two rounds of two-source permutes.
LUMEK_AVX512 void phase_rows_avx512_4(const float* s, std::size_t span, double* rows) {
    // Eight outputs' samples (two vectors) to rows r and r + 1, eight entries each.
    const __m512i rows01 = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
    const __m512i rows23 = _mm512_setr_epi32(2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31);
    // Then the first (second) row of each half, entries 0-7 and 8-15.
    const __m512i first = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    const __m512i second = _mm512_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    std::size_t m = 0;
    for (; m + 16 <= span; m += 16) {
        const float* p = s + m * 4;
        for (std::size_t line = 0; line < 64; line += 16)
            _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchFloats + line), _MM_HINT_T0);
        const __m512 v0 = _mm512_loadu_ps(p), v1 = _mm512_loadu_ps(p + 16);
        const __m512 v2 = _mm512_loadu_ps(p + 32), v3 = _mm512_loadu_ps(p + 48);
        const __m512 a01 = _mm512_permutex2var_ps(v0, rows01, v1), a23 = _mm512_permutex2var_ps(v0, rows23, v1);
        const __m512 b01 = _mm512_permutex2var_ps(v2, rows01, v3), b23 = _mm512_permutex2var_ps(v2, rows23, v3);
        store_widened(rows + m, _mm512_permutex2var_ps(a01, first, b01));
        store_widened(rows + span + m, _mm512_permutex2var_ps(a01, second, b01));
        store_widened(rows + 2 * span + m, _mm512_permutex2var_ps(a23, first, b23));
        store_widened(rows + 3 * span + m, _mm512_permutex2var_ps(a23, second, b23));
    }
    for (; m < span; ++m)
        for (std::size_t r = 0; r < 4; ++r) rows[r * span + m] = static_cast<double>(s[m * 4 + r]);
}

void phase_rows_avx512_any(const float* s, std::size_t stride, std::size_t span, double* rows) {
    switch (stride) {
        case 2: return phase_rows_avx512<2>(s, span, rows);
        case 4: return phase_rows_avx512_4(s, span, rows);
        case 8: return phase_rows_avx512<8>(s, span, rows);
        default: return phase_rows_plain(s, stride, span, rows);
    }
}

// The finish of outputs that share one wsum, sixteen (eight) at a time,
// exactly as finish_sample: the same division and product, then the rounding
// of to_sample16 on the value clamped to its edges -32767.5 and 32766.5,
// which round to -32768 and 32767 as everything beyond them does; NaN gives 0.
LUMEK_AVX512 inline __m256i finish_vector_avx512(const double* acc, __m512d wsum) {
    // The zero-masked forms with every lane set are the plain instructions,
    // without the undefined pass-through values that GCC 12 warns about.
    constexpr __mmask8 all = 0xFF;
    const __m512d scaled = _mm512_mul_pd(_mm512_div_pd(_mm512_loadu_pd(acc), wsum), _mm512_set1_pd(32767.0));
    const __mmask8 number = _mm512_cmp_pd_mask(scaled, scaled, _CMP_ORD_Q);
    const __m512d clamped = _mm512_maskz_min_pd(
        all, _mm512_maskz_max_pd(all, scaled, _mm512_set1_pd(-32767.5)), _mm512_set1_pd(32766.5));
    const __m512d whole = _mm512_maskz_cvtepi32_pd(all, _mm512_maskz_cvttpd_epi32(all, clamped));
    const __m512d fraction = _mm512_sub_pd(clamped, whole);
    const __m512d one = _mm512_set1_pd(1.0);
    __m512d rounded =
        _mm512_mask_add_pd(whole, _mm512_cmp_pd_mask(fraction, _mm512_set1_pd(0.5), _CMP_GE_OQ), whole, one);
    rounded =
        _mm512_mask_sub_pd(rounded, _mm512_cmp_pd_mask(fraction, _mm512_set1_pd(-0.5), _CMP_LE_OQ), rounded, one);
    return _mm512_maskz_cvttpd_epi32(number, rounded);
}

LUMEK_AVX512 void finish_samples_avx512(const double* acc, double wsum, std::size_t count, std::int16_t* out) {
    std::size_t k = 0;
    if (!weights_cancel(wsum)) {
        const __m512d divisor = _mm512_set1_pd(wsum);
        for (; k + 16 <= count; k += 16) {
            const __m512i low = _mm512_castsi256_si512(finish_vector_avx512(acc + k, divisor));
            const __m512i both = _mm512_maskz_inserti64x4(0xFF, low, finish_vector_avx512(acc + k + 8, divisor), 1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm512_maskz_cvtepi32_epi16(0xFFFF, both));
        }
    }
    finish_samples_plain(acc + k, wsum, count - k, out + k);
}

LUMEK_AVX2 inline __m128i finish_vector_avx2(const double* acc, __m256d wsum) {
    const __m256d scaled = _mm256_mul_pd(_mm256_div_pd(_mm256_loadu_pd(acc), wsum), _mm256_set1_pd(32767.0));
    const __m256d number = _mm256_cmp_pd(scaled, scaled, _CMP_ORD_Q);
    const __m256d clamped =
        _mm256_min_pd(_mm256_max_pd(scaled, _mm256_set1_pd(-32767.5)), _mm256_set1_pd(32766.5));
    const __m256d whole = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(clamped));
    const __m256d fraction = _mm256_sub_pd(clamped, whole);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d up = _mm256_and_pd(_mm256_cmp_pd(fraction, _mm256_set1_pd(0.5), _CMP_GE_OQ), one);
    const __m256d down = _mm256_and_pd(_mm256_cmp_pd(fraction, _mm256_set1_pd(-0.5), _CMP_LE_OQ), one);
    return _mm256_cvttpd_epi32(_mm256_and_pd(_mm256_sub_pd(_mm256_add_pd(whole, up), down), number));
}

LUMEK_AVX2 void finish_samples_avx2(const double* acc, double wsum, std::size_t count, std::int16_t* out) {
    std::size_t k = 0;
    if (!weights_cancel(wsum)) {
        const __m256d divisor = _mm256_set1_pd(wsum);
        for (; k + 8 <= count; k += 8) {
            const __m128i both = _mm_packs_epi32(finish_vector_avx2(acc + k, divisor),
                                                 finish_vector_avx2(acc + k + 4, divisor));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), both);
        }
    }
    finish_samples_plain(acc + k, wsum, count - k, out + k);
}

// Four products at a time, each widened exactly and multiplied once as in
// the plain loop, then interleaved with zeros. The AVX-512 table takes this
// one too: the transform's buffers are aligned to 32 bytes, so 64-byte
// stores would straddle two cache lines half the time, and the frame load
// is bound by its stores.
LUMEK_AVX2 void window_frame_avx2(const std::int16_t* x, const double* window, std::size_t count,
                                  std::complex<double>* values) {
    double* out = reinterpret_cast<double*>(values);
    const __m256d zero = _mm256_setzero_pd();
    std::size_t m = 0;
    for (; m + 4 <= count; m += 4) {
        const __m128i whole = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + m)));
        const __m256d products = _mm256_mul_pd(_mm256_cvtepi32_pd(whole), _mm256_loadu_pd(window + m));
        const __m256d even = _mm256_unpacklo_pd(products, zero), odd = _mm256_unpackhi_pd(products, zero);
        _mm256_storeu_pd(out + 2 * m, _mm256_permute2f128_pd(even, odd, 0x20));
        _mm256_storeu_pd(out + 2 * m + 4, _mm256_permute2f128_pd(even, odd, 0x31));
    }
    window_frame_plain(x + m, window + m, count - m, values + m);
}

constexpr ResampleKernels kPlain{"plain", recurring_sums_plain, phase_rows_plain, general_sums_plain,
                                 finish_samples_plain, window_frame_plain};
constexpr ResampleKernels kAvx2{"avx2", recurring_sums_avx2, phase_rows_plain, general_sums_avx2,
                                finish_samples_avx2, window_frame_avx2};
constexpr ResampleKernels kAvx512{"avx512", recurring_sums_avx512, phase_rows_avx512_any, general_sums_avx512,
                                  finish_samples_avx512, window_frame_avx2};

}  // namespace

std::span<const ResampleKernels> resample_kernels() {
    // Decided once: the processor does not change under a running program.
    static const struct Available {
        ResampleKernels kernels[3];
        std::size_t count = 0;
        Available() {
            __builtin_cpu_init();
            kernels[count++] = kPlain;
            // Every processor with AVX2 has FMA too; the check keeps one that
            // lied about it (a virtual machine's mask, say) on the plain loops.
            const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
            if (avx2) kernels[count++] = kAvx2;
            if (avx2 && __builtin_cpu_supports("avx512f")) kernels[count++] = kAvx512;
        }
    } available;
    return {available.kernels, available.count};
}

}  // namespace lumek::detail
