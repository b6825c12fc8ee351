// The lane helpers that are the same instruction at every width, named by
// LUMEK_LANE_OP (the width's prefix of the intrinsics: _mm256_, _mm512_).
//
// No include guard: each lanes header includes this once, after its types
// and inside its instruction set's region, with LUMEK_LANES naming its
// namespace.

namespace lumek::detail::LUMEK_LANES {

[[gnu::always_inline]] inline Vec zero() { return LUMEK_LANE_OP(setzero_pd)(); }
[[gnu::always_inline]] inline Vec broadcast(double x) { return LUMEK_LANE_OP(set1_pd)(x); }
[[gnu::always_inline]] inline Vec load(const double* p) { return LUMEK_LANE_OP(loadu_pd)(p); }
[[gnu::always_inline]] inline void store(double* p, Vec v) { LUMEK_LANE_OP(storeu_pd)(p, v); }

[[gnu::always_inline]] inline Vec add(Vec a, Vec b) { return LUMEK_LANE_OP(add_pd)(a, b); }
[[gnu::always_inline]] inline Vec sub(Vec a, Vec b) { return LUMEK_LANE_OP(sub_pd)(a, b); }
[[gnu::always_inline]] inline Vec mul(Vec a, Vec b) { return LUMEK_LANE_OP(mul_pd)(a, b); }
[[gnu::always_inline]] inline Vec div(Vec a, Vec b) { return LUMEK_LANE_OP(div_pd)(a, b); }
// a b + c and c - a b, each rounded once: for the sine and cosine only.
[[gnu::always_inline]] inline Vec fmadd(Vec a, Vec b, Vec c) { return LUMEK_LANE_OP(fmadd_pd)(a, b, c); }
[[gnu::always_inline]] inline Vec fnmadd(Vec a, Vec b, Vec c) { return LUMEK_LANE_OP(fnmadd_pd)(a, b, c); }

}  // namespace lumek::detail::LUMEK_LANES
