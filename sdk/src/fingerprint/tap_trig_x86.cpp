// Whole arrays through the tap sine and cosine, a vector at a time and
// the last few lanes padded, so that tests reach exactly what the resampler
// inlines.
#include "fingerprint/tap_trig_x86.hpp"

#include <algorithm>

namespace lumek::detail {
namespace {

// Runs apply over whole groups of width values, then copies the last count % width values into a
// zero-padded group, so apply never reads or writes past either array; count = 10, width = 4 gives
// two full groups and a third holding two values and two zeros.
template <std::size_t width, class Apply>
void by_vectors(const double* x, double* out, std::size_t count, Apply apply) {
    std::size_t i = 0;
    for (; i + width <= count; i += width) apply(x + i, out + i);
    if (i == count) return;
    double in[width] = {}, got[width];
    std::copy(x + i, x + count, in);
    apply(in, got);
    std::copy(got, got + (count - i), out + i);
}

// The lambda repeats the target attribute so that its own body, which uses the vector loads,
// stores and tap_sine or tap_cosine, is compiled for that instruction set too.
__attribute__((target("avx512f"))) void sine_avx512(const double* x, double* out, std::size_t count) {
    by_vectors<8>(x, out, count, [](const double* in, double* o) __attribute__((target("avx512f"))) {
        _mm512_storeu_pd(o, tap_sine(_mm512_loadu_pd(in)));
    });
}
__attribute__((target("avx512f"))) void cosine_avx512(const double* x, double* out, std::size_t count) {
    by_vectors<8>(x, out, count, [](const double* in, double* o) __attribute__((target("avx512f"))) {
        _mm512_storeu_pd(o, tap_cosine(_mm512_loadu_pd(in)));
    });
}
__attribute__((target("avx2,fma"))) void sine_avx2(const double* x, double* out, std::size_t count) {
    by_vectors<4>(x, out, count, [](const double* in, double* o) __attribute__((target("avx2,fma"))) {
        _mm256_storeu_pd(o, tap_sine(_mm256_loadu_pd(in)));
    });
}
__attribute__((target("avx2,fma"))) void cosine_avx2(const double* x, double* out, std::size_t count) {
    by_vectors<4>(x, out, count, [](const double* in, double* o) __attribute__((target("avx2,fma"))) {
        _mm256_storeu_pd(o, tap_cosine(_mm256_loadu_pd(in)));
    });
}

}  // namespace

// Filled once, on the first call (a function-local static, so its setup runs once even with
// several threads), from the processor's features: AVX2 with FMA first, then AVX-512, so the span
// holds up to two forms, the wider last.
std::span<const TapTrig> tap_trig() {
    static const struct Available {
        TapTrig forms[2];
        std::size_t count = 0;
        Available() {
            __builtin_cpu_init();
            if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
                forms[count++] = {"avx2", sine_avx2, cosine_avx2};
            if (__builtin_cpu_supports("avx512f")) forms[count++] = {"avx512", sine_avx512, cosine_avx512};
        }
    } available;
    return {available.forms, available.count};
}

}  // namespace lumek::detail
