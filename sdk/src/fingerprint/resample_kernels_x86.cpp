// The resampler's inner loops on AVX2 and AVX-512, picked once by what the
// processor has.
//
// Recurring weights: one unaligned load of consecutive outputs' samples per
// tap and vector, eight vectors of outputs at a time so that the additions
// of one output never wait on each other's latency. Other rates: one vector
// lane per output, every tap's weight from glibc's vector sine and cosine
// (libmvec), which may differ from the scalar functions in the last bit; a
// resampled sample changes only when its exact value lies within that much
// of a rounding step, which the fingerprint tests measure against the plain
// form. In both, each lane adds its own terms in the plain order.
//
// The functions carry their instruction set as a target attribute rather than
// the file a compiler flag, so nothing compiled here (an inline function of a
// header, say) can leak AVX instructions into code that runs anywhere.
#include <immintrin.h>

#include "fingerprint/resample_parts.hpp"

#define LUMEK_AVX2 __attribute__((target("avx2")))
#define LUMEK_AVX512 __attribute__((target("avx512f")))

extern "C" {
LUMEK_AVX2 __m256d _ZGVdN4v_sin(__m256d);
LUMEK_AVX2 __m256d _ZGVdN4v_cos(__m256d);
LUMEK_AVX512 __m512d _ZGVeN8v_sin(__m512d);
LUMEK_AVX512 __m512d _ZGVeN8v_cos(__m512d);
}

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

// Tap steps whose weights are made before they are summed: the weights of
// different steps do not depend on each other, so the processor overlaps
// their divisions and vector sine and cosine; only the sums are a chain.
constexpr std::int64_t kSteps = 32;

// Eight outputs, one per lane; a lane whose taps have run out adds nothing.
LUMEK_AVX512 void general_sums_avx512(const float* s, double cutoff, const GeneralTaps* taps,
                                      std::size_t outputs, double* acc, double* wsum) {
    constexpr std::size_t width = 8;
    const __m512d pi = _mm512_set1_pd(kPi);
    const __m512d sixteenth = _mm512_set1_pd(0.0625);
    const __m512d half = _mm512_set1_pd(0.5);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d tiny = _mm512_set1_pd(1e-12);
    const __m512d cut = _mm512_set1_pd(cutoff);
    std::size_t l = 0;
    for (; l + width <= outputs; l += width) {
        alignas(64) double centre[width], first[width];
        alignas(64) std::int64_t index[width], count[width];
        std::int64_t most = 0;
        for (std::size_t k = 0; k < width; ++k) {
            centre[k] = taps[l + k].centre;
            first[k] = static_cast<double>(taps[l + k].first);
            index[k] = taps[l + k].first;
            count[k] = taps[l + k].count;
            most = count[k] > most ? count[k] : most;
        }
        const __m512i indices = _mm512_load_si512(index);
        const __m512i counts = _mm512_load_si512(count);
        __m512d a = _mm512_setzero_pd(), w = _mm512_setzero_pd();
        alignas(64) double weights[kSteps * width];
        for (std::int64_t k0 = 0; k0 < most; k0 += kSteps) {
            const std::int64_t steps = most - k0 < kSteps ? most - k0 : kSteps;
            for (std::int64_t k = 0; k < steps; ++k) {
                // o = first + k, exactly, as a double; then the plain formula.
                const __m512d o = _mm512_add_pd(_mm512_load_pd(first), _mm512_set1_pd(static_cast<double>(k0 + k)));
                const __m512d u = _mm512_mul_pd(_mm512_sub_pd(o, _mm512_load_pd(centre)), cut);
                const __m512d angle = _mm512_mul_pd(u, pi);
                const __m512d quotient = _mm512_div_pd(_ZGVeN8v_sin(angle), angle);
                const __mmask8 at_centre = _mm512_cmp_pd_mask(_mm512_abs_pd(u), tiny, _CMP_LT_OQ);
                const __m512d sinc = _mm512_mask_blend_pd(at_centre, quotient, one);
                const __m512d window =
                    _mm512_add_pd(_mm512_mul_pd(_ZGVeN8v_cos(_mm512_mul_pd(angle, sixteenth)), half), half);
                _mm512_store_pd(weights + k * width, _mm512_mul_pd(window, sinc));
            }
            for (std::int64_t k = 0; k < steps; ++k) {
                const __m512i step = _mm512_set1_epi64(k0 + k);
                const __mmask8 inside = _mm512_cmpgt_epi64_mask(counts, step);
                const __m512d weight = _mm512_load_pd(weights + k * width);
                const __m256 sample = _mm512_mask_i64gather_ps(_mm256_setzero_ps(), inside,
                                                              _mm512_add_epi64(indices, step), s, 4);
                a = _mm512_mask_add_pd(a, inside, a, _mm512_mul_pd(_mm512_maskz_cvtps_pd(0xFF, sample), weight));
                w = _mm512_mask_add_pd(w, inside, w, weight);
            }
        }
        _mm512_storeu_pd(acc + l, a);
        _mm512_storeu_pd(wsum + l, w);
    }
    general_sums_plain(s, cutoff, taps + l, outputs - l, acc + l, wsum + l);
}

LUMEK_AVX2 void general_sums_avx2(const float* s, double cutoff, const GeneralTaps* taps,
                                  std::size_t outputs, double* acc, double* wsum) {
    constexpr std::size_t width = 4;
    const __m256d pi = _mm256_set1_pd(kPi);
    const __m256d sixteenth = _mm256_set1_pd(0.0625);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d tiny = _mm256_set1_pd(1e-12);
    const __m256d cut = _mm256_set1_pd(cutoff);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    std::size_t l = 0;
    for (; l + width <= outputs; l += width) {
        alignas(32) double centre[width], first[width];
        alignas(32) std::int64_t index[width], count[width];
        std::int64_t most = 0;
        for (std::size_t k = 0; k < width; ++k) {
            centre[k] = taps[l + k].centre;
            first[k] = static_cast<double>(taps[l + k].first);
            index[k] = taps[l + k].first;
            count[k] = taps[l + k].count;
            most = count[k] > most ? count[k] : most;
        }
        const __m256i indices = _mm256_load_si256(reinterpret_cast<const __m256i*>(index));
        const __m256i counts = _mm256_load_si256(reinterpret_cast<const __m256i*>(count));
        __m256d a = _mm256_setzero_pd(), w = _mm256_setzero_pd();
        alignas(32) double weights[kSteps * width];
        for (std::int64_t k0 = 0; k0 < most; k0 += kSteps) {
            const std::int64_t steps = most - k0 < kSteps ? most - k0 : kSteps;
            for (std::int64_t k = 0; k < steps; ++k) {
                const __m256d o = _mm256_add_pd(_mm256_load_pd(first), _mm256_set1_pd(static_cast<double>(k0 + k)));
                const __m256d u = _mm256_mul_pd(_mm256_sub_pd(o, _mm256_load_pd(centre)), cut);
                const __m256d angle = _mm256_mul_pd(u, pi);
                const __m256d quotient = _mm256_div_pd(_ZGVdN4v_sin(angle), angle);
                const __m256d at_centre = _mm256_cmp_pd(_mm256_and_pd(u, magnitude), tiny, _CMP_LT_OQ);
                const __m256d sinc = _mm256_blendv_pd(quotient, one, at_centre);
                const __m256d window =
                    _mm256_add_pd(_mm256_mul_pd(_ZGVdN4v_cos(_mm256_mul_pd(angle, sixteenth)), half), half);
                _mm256_store_pd(weights + k * width, _mm256_mul_pd(window, sinc));
            }
            for (std::int64_t k = 0; k < steps; ++k) {
                const __m256i step = _mm256_set1_epi64x(k0 + k);
                const __m256i inside = _mm256_cmpgt_epi64(counts, step);
                const __m256d weight = _mm256_load_pd(weights + k * width);
                // A lane past its taps reads sample 0 instead, and adds nothing.
                const __m256i at = _mm256_and_si256(_mm256_add_epi64(indices, step), inside);
                const __m256d sample = _mm256_cvtps_pd(_mm256_i64gather_ps(s, at, 4));
                const __m256d use = _mm256_castsi256_pd(inside);
                a = _mm256_blendv_pd(a, _mm256_add_pd(a, _mm256_mul_pd(sample, weight)), use);
                w = _mm256_blendv_pd(w, _mm256_add_pd(w, weight), use);
            }
        }
        _mm256_storeu_pd(acc + l, a);
        _mm256_storeu_pd(wsum + l, w);
    }
    general_sums_plain(s, cutoff, taps + l, outputs - l, acc + l, wsum + l);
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
            if (__builtin_cpu_supports("avx2")) kernels[count++] = kAvx2;
            if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f")) kernels[count++] = kAvx512;
        }
    } available;
    return {available.kernels, available.count};
}

}  // namespace lumek::detail
