// The lane helpers of the AVX-512 forms: eight doubles a vector, the same
// names as lanes_avx2.hpp (whose comments say what each one does), each one
// operation with the rounding of the instruction it names.
//
// No include guard, and no include but lanes_uniform.hpp (which includes
// nothing): resample_kernels_x86.cpp includes this once, inside its region
// compiled for AVX-512F and after the AVX2 region, so everything here
// carries that target.
//
// Where a zero-masked form stands with every lane set, it is the plain
// instruction without the undefined pass-through value that GCC 12 warns
// about.

namespace lumek::detail::avx512 {

inline constexpr const char* kName = "avx512";
inline constexpr std::size_t kWidth = 8;

using Vec = __m512d;
using Mask = __mmask8;
using Whole32 = __m256i;

inline constexpr __mmask8 kAll = 0xFF;

}  // namespace lumek::detail::avx512

#define LUMEK_LANE_OP(op) _mm512_##op
#include "fingerprint/lanes_uniform.hpp"
#undef LUMEK_LANE_OP

namespace lumek::detail::avx512 {

#define LUMEK_LANE [[gnu::always_inline]] inline

LUMEK_LANE Vec min(Vec a, Vec b) { return _mm512_maskz_min_pd(kAll, a, b); }
LUMEK_LANE Vec max(Vec a, Vec b) { return _mm512_maskz_max_pd(kAll, a, b); }
LUMEK_LANE Vec abs(Vec a) { return _mm512_abs_pd(a); }

template <int predicate>
LUMEK_LANE Mask compare(Vec a, Vec b) {
    return _mm512_cmp_pd_mask(a, b, predicate);
}
LUMEK_LANE Vec select(Mask m, Vec where_set, Vec elsewhere) { return _mm512_mask_blend_pd(m, elsewhere, where_set); }
LUMEK_LANE Vec add_where(Mask m, Vec a, Vec b) { return _mm512_mask_add_pd(a, m, a, b); }
LUMEK_LANE Vec sub_where(Mask m, Vec a, Vec b) { return _mm512_mask_sub_pd(a, m, a, b); }

LUMEK_LANE Vec turn_where_odd(Vec value, Vec bits) {
    const __m512i turn = _mm512_maskz_slli_epi64(kAll, _mm512_castpd_si512(bits), 63);
    return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(value), turn));
}

LUMEK_LANE Vec toward_zero(Vec v) { return _mm512_maskz_cvtepi32_pd(kAll, _mm512_maskz_cvttpd_epi32(kAll, v)); }
LUMEK_LANE Whole32 whole_or_zero(Mask m, Vec v) { return _mm512_maskz_cvttpd_epi32(m, v); }
LUMEK_LANE void store_samples16(std::int16_t* out, Whole32 low, Whole32 high) {
    const __m512i both = _mm512_maskz_inserti64x4(kAll, _mm512_castsi256_si512(low), high, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_maskz_cvtepi32_epi16(0xFFFF, both));
}

// --- What differs by width ---

// The mask of a vector of 16 floats' first `count` (none when count <= 0).
LUMEK_LANE __mmask16 first_of(std::int64_t count) {
    return count >= 16 ? __mmask16{0xFFFF} : count <= 0 ? __mmask16{0} : static_cast<__mmask16>((1u << count) - 1);
}

// One vector of general-rate outputs' samples, tap by tap. Their taps start
// within a few samples of each other: while every lane's first tap lies
// within 32 samples of the first lane's, each step loads those 32 samples
// (masked past the last sample any lane's taps reach, so nothing outside them
// is read) and one permute picks the eight out of them. Where outputs lie far
// apart (high rates) a masked gather reads them one by one.
class TapSamples {
public:
    TapSamples() = default;
    explicit TapSamples(const GeneralTaps* lanes) {
        alignas(64) std::int64_t firsts[kWidth];
        alignas(64) std::int32_t offsets[16] = {};
        first_ = lanes[0].first;
        std::int64_t last = 0;  // the highest sample any lane's taps reach
        for (std::size_t k = 0; k < kWidth; ++k) {
            firsts[k] = lanes[k].first;
            const std::int64_t offset = lanes[k].first - first_;
            close_ = close_ && offset >= 0 && offset < 32;
            offsets[k] = close_ ? static_cast<std::int32_t>(offset) : 0;
            const std::int64_t reach = lanes[k].first + lanes[k].count - 1;
            last = lanes[k].count > 0 && reach > last ? reach : last;
        }
        // The last step whose two loads end at or before `last`.
        last_load_ = last - 31 - first_;
        firsts_ = _mm512_load_si512(firsts);
        from_first_ = _mm512_load_si512(offsets);
    }
    // Each lane's sample first + k, widened; where `inside` does not hold, 0
    // or a sample that no lane adds.
    LUMEK_LANE Vec at(const float* s, std::int64_t k, Mask inside) const {
        __m256 sample;
        if (close_) {
            const float* at = s + first_ + k;
            __m512 low, high;
            if (k <= last_load_) {
                low = _mm512_loadu_ps(at);
                high = _mm512_loadu_ps(at + 16);
            } else {
                // The last steps: only the samples up to `last` are read.
                const std::int64_t left = last_load_ + 32 - k;  // samples from `at` to `last`
                low = _mm512_maskz_loadu_ps(first_of(left), at);
                high = _mm512_maskz_loadu_ps(first_of(left - 16), at + 16);
            }
            const __m512 picked = _mm512_permutex2var_ps(low, from_first_, high);
            sample = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, _mm512_castps_pd(picked), 0));
        } else {
            sample = _mm512_mask_i64gather_ps(_mm256_setzero_ps(), inside,
                                              _mm512_add_epi64(firsts_, _mm512_set1_epi64(k)), s, 4);
        }
        return _mm512_maskz_cvtps_pd(kAll, sample);
    }

private:
    std::int64_t first_ = 0, last_load_ = 0;
    bool close_ = true;
    __m512i firsts_{};      // each lane's first tap
    __m512i from_first_{};  // each lane's first tap less the first lane's, as 32 bits
};

// The sort into phase rows. With the stride known, the compiler turns it into
// vector shuffles.
template <std::size_t stride>
void phase_rows_fixed(const float* s, std::size_t span, double* rows) {
    for (std::size_t r = 0; r < stride; ++r)
        for (std::size_t m = 0; m < span; ++m) rows[r * span + m] = static_cast<double>(s[m * stride + r]);
}

LUMEK_LANE void store_widened(double* row, __m512 entries) {
    const __m512d both = _mm512_castps_pd(entries);
    _mm512_storeu_pd(row, _mm512_maskz_cvtps_pd(kAll, _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, both, 0))));
    _mm512_storeu_pd(row + 8, _mm512_maskz_cvtps_pd(kAll, _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, both, 1))));
}

// Samples requested this far ahead of the sort: the first read of the
// signal comes from memory, and the requests overlap it with the work.
inline constexpr std::size_t kPrefetchFloats = 1024;

// Stride 4 (44.1 kHz) in one pass: sixteen entries of each row from 64
// consecutive samples, in two rounds of two-source permutes.
inline void phase_rows_4(const float* s, std::size_t span, double* rows) {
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

inline void phase_rows(const float* s, std::size_t stride, std::size_t span, double* rows) {
    switch (stride) {
        case 2: return phase_rows_fixed<2>(s, span, rows);
        case 4: return phase_rows_4(s, span, rows);
        case 8: return phase_rows_fixed<8>(s, span, rows);
        default: return phase_rows_plain(s, stride, span, rows);
    }
}

// The frame load: the AVX2 one (see lanes_avx2.hpp).
inline constexpr WindowFrame window_frame = avx2::window_frame;

#undef LUMEK_LANE

}  // namespace lumek::detail::avx512
