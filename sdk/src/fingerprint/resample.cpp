// The resampler is where nearly all of a fingerprint's time goes (160 taps
// per output at 44.1 kHz, each with a sine and a cosine), so it is written for
// speed, but never at the price of a bit: every output sums exactly the terms
// the plain formula sums, in the same order, with the same roundings.
//
// Two things make that possible. At 22050, 44100, 88200 Hz ... (11025 times
// a power of two) the ratio is a power of two, every output's centre is a
// whole sample, and a tap's weight depends only on its distance from the
// centre: one table of weights serves every output, with the very values the
// formula gives. At other rates every tap's weight is computed from its own u.
// In both cases several outputs are summed side by side (resample_parts.hpp):
// each keeps its own running sums in its own order, so the interleaving only
// hides the latency of the additions. Outputs are spread over the compute
// pool's threads in ranges; each is written once, by one thread.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "fingerprint/fingerprint.hpp"
#include "fingerprint/resample_parts.hpp"

namespace lumek {
namespace {

struct Geometry {
    std::span<const float> s;
    std::int64_t n = 0;
    std::size_t outputs = 0;
    double ratio = 0.0;
    double cutoff = 0.0;
    std::int64_t half = 0;
};

Geometry geometry_of(std::span<const float> samples, std::uint32_t rate) {
    Geometry g;
    g.s = samples;
    g.n = static_cast<std::int64_t>(samples.size());
    g.ratio = 11025.0 / static_cast<double>(rate);
    const double count = std::floor(static_cast<double>(samples.size()) * g.ratio);
    g.outputs = std::isnan(count) ? 0 : static_cast<std::size_t>(count);
    g.cutoff = std::min(g.ratio, 1.0) * 0.8;
    g.half = static_cast<std::int64_t>(std::ceil(16.0 / g.cutoff));
    return g;
}

// --- Rates whose weights recur -------------------------------------------

// Strides up to this many samples per output take the recurring path: their
// phase rows stay under a megabyte per thread. Beyond (rates of several
// hundred kilohertz) the weights are computed per tap like any other rate's.
constexpr std::int64_t kMostRecurringStride = 64;

// The whole number of input samples per output when the ratio is exactly a
// power of two below 1; then centre i / ratio is exactly i * stride.
std::optional<std::int64_t> whole_stride(const Geometry& g) {
    int exponent = 0;
    if (!(g.ratio < 1.0) || std::frexp(g.ratio, &exponent) != 0.5) return std::nullopt;
    const double stride = 1.0 / g.ratio;
    if (stride > static_cast<double>(kMostRecurringStride)) return std::nullopt;
    // Every centre must stay a whole number that a double holds exactly.
    if (static_cast<double>(g.outputs) * stride > 9007199254740992.0) return std::nullopt;
    return static_cast<std::int64_t>(stride);
}

// With d = shift * stride + phase, sample centre + d of output i is sample
// (i + shift) * stride + phase, entry i + shift of that phase's row.
struct RecurringPlan {
    const Geometry* g = nullptr;
    std::int64_t stride = 0;
    std::int64_t first_offset = 0;  // tap offset from the centre of weights[0]
    std::vector<double> weights;    // the taps with |u| <= 16, ascending
    std::vector<std::size_t> phase_of, shift_of;  // per tap; shift less lowest_shift
    std::int64_t lowest_shift = 0, highest_shift = 0;
    double interior_wsum = 0.0;     // wsum of an output with every tap inside
    std::size_t interior_first = 0, interior_end = 0;  // outputs with every tap inside
    std::int16_t* out = nullptr;
    const detail::ResampleKernels* kernels = nullptr;
};

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && a < 0); }

RecurringPlan plan_recurring(const Geometry& g, std::int64_t stride, std::int16_t* out,
                             const detail::ResampleKernels& kernels) {
    RecurringPlan plan;
    plan.kernels = &kernels;
    plan.g = &g;
    plan.stride = stride;
    plan.out = out;
    bool started = false;
    for (std::int64_t d = 1 - g.half; d <= g.half; ++d) {
        // o - centre, with both whole: exactly d, as in the formula.
        const double u = static_cast<double>(d) * g.cutoff;
        if (std::abs(u) > 16.0) {
            if (started) break;
            continue;
        }
        if (!started) plan.first_offset = d;
        started = true;
        plan.weights.push_back(detail::tap_weight(u));
    }
    for (double w : plan.weights) plan.interior_wsum = plan.interior_wsum + w;

    const auto taps = static_cast<std::int64_t>(plan.weights.size());
    plan.lowest_shift = floor_div(plan.first_offset, stride);
    plan.highest_shift = floor_div(plan.first_offset + taps - 1, stride);
    for (std::int64_t t = 0; t < taps; ++t) {
        const std::int64_t d = plan.first_offset + t;
        const std::int64_t shift = floor_div(d, stride);
        plan.phase_of.push_back(static_cast<std::size_t>(d - shift * stride));
        plan.shift_of.push_back(static_cast<std::size_t>(shift - plan.lowest_shift));
    }

    // Output i has every tap inside when i * stride + first_offset >= 0 and
    // i * stride + first_offset + taps - 1 <= n - 1.
    const std::int64_t lowest = std::max<std::int64_t>(0, -floor_div(plan.first_offset, stride));
    const std::int64_t last_start = g.n - taps - plan.first_offset;  // greatest i * stride allowed
    const std::int64_t highest = last_start < 0 ? -1 : last_start / stride;
    plan.interior_first = std::min(static_cast<std::size_t>(lowest), g.outputs);
    plan.interior_end = std::clamp<std::size_t>(static_cast<std::size_t>(highest + 1), plan.interior_first, g.outputs);
    return plan;
}

// Outputs near either end of the signal, one at a time.
void resample_one_recurring(const RecurringPlan& plan, std::size_t i) {
    const std::int64_t lo = static_cast<std::int64_t>(i) * plan.stride + plan.first_offset;
    const std::int64_t hi = lo + static_cast<std::int64_t>(plan.weights.size()) - 1;
    const std::int64_t from = std::max<std::int64_t>(lo, 0);
    const std::int64_t to = std::min<std::int64_t>(hi, plan.g->n - 1);
    const float* s = plan.g->s.data() + from;
    const double* weights = plan.weights.data() + (from - lo);
    double acc = 0.0, wsum = 0.0;
    for (std::int64_t k = 0; k <= to - from; ++k) {
        acc = acc + static_cast<double>(s[k]) * weights[k];
        wsum = wsum + weights[k];
    }
    plan.out[i] = detail::finish_sample(acc, wsum);
}

// Interior outputs per block: their phase rows, as doubles, are made once.
constexpr std::size_t kBlockOutputs = 2048;

// Doubles in one line of the cache.
constexpr std::size_t kLineDoubles = 8;

// Entries from p to the next multiple of 64 bytes.
std::size_t line_start(const double* p) {
    const auto misplaced = reinterpret_cast<std::uintptr_t>(p) % (kLineDoubles * sizeof(double));
    return misplaced == 0 ? 0 : (kLineDoubles * sizeof(double) - misplaced) / sizeof(double);
}

// What one thread's blocks reuse.
struct RecurringScratch {
    std::vector<double> rows;
    std::vector<std::size_t> offsets;
    std::array<double, kBlockOutputs> acc;
};

// Interior outputs first .. end (end - first <= kBlockOutputs), every tap
// inside the signal: the block's samples are sorted into their phases, so
// that every tap reads consecutive outputs' samples from one row.
void resample_interior_block(const RecurringPlan& plan, std::size_t first, std::size_t end,
                             RecurringScratch& scratch) {
    const Geometry& g = *plan.g;
    const auto stride = static_cast<std::size_t>(plan.stride);
    const std::size_t span = end - first + static_cast<std::size_t>(plan.highest_shift - plan.lowest_shift);
    // Rows start on a cache line (a row is a whole number of lines when
    // span is, as it is for a full block): the sort's stores then never
    // straddle two lines.
    scratch.rows.resize(stride * span + kLineDoubles - 1);
    const std::int64_t first_entry = static_cast<std::int64_t>(first) + plan.lowest_shift;
    const std::int64_t at0 = first_entry * plan.stride;
    double* const rows = scratch.rows.data() + line_start(scratch.rows.data());
    if (at0 >= 0 && at0 + static_cast<std::int64_t>(span * stride) <= g.n) {
        plan.kernels->phase_rows(g.s.data() + at0, stride, span, rows);
    } else {
        for (std::size_t m = 0; m < span; ++m) {
            for (std::size_t r = 0; r < stride; ++r) {
                // Entries that no tap of these outputs reads may lie outside.
                const std::int64_t at = at0 + static_cast<std::int64_t>(m * stride + r);
                rows[r * span + m] = at >= 0 && at < g.n ? static_cast<double>(g.s[static_cast<std::size_t>(at)]) : 0.0;
            }
        }
    }
    scratch.offsets.resize(plan.weights.size());
    for (std::size_t t = 0; t < plan.weights.size(); ++t)
        scratch.offsets[t] = plan.phase_of[t] * span + plan.shift_of[t];
    // The sums are bound by arithmetic, the next block's sort by reading its
    // samples from memory: those are asked for while these sums run.
    const std::int64_t ahead_from = std::max<std::int64_t>(at0 + static_cast<std::int64_t>((end - first) * stride), 0);
    const std::int64_t ahead_end = std::min<std::int64_t>(ahead_from + static_cast<std::int64_t>(span * stride), g.n);
    const std::size_t ahead = ahead_end > ahead_from ? static_cast<std::size_t>(ahead_end - ahead_from) : 0;
    plan.kernels->recurring_sums(rows, scratch.offsets.data(), plan.weights.data(), plan.weights.size(), end - first,
                                 scratch.acc.data(), g.s.data() + (ahead > 0 ? ahead_from : 0), ahead);
    // The same weights in the same order for every interior output, so
    // their wsum is the one sum already made.
    plan.kernels->finish_samples(scratch.acc.data(), plan.interior_wsum, end - first, plan.out + first);
}

void resample_recurring(void* context, std::size_t first, std::size_t last) {
    const RecurringPlan& plan = *static_cast<const RecurringPlan*>(context);
    const std::size_t interior_first = std::clamp(plan.interior_first, first, last);
    const std::size_t interior_end = std::clamp(plan.interior_end, interior_first, last);
    for (std::size_t i = first; i < interior_first; ++i) resample_one_recurring(plan, i);
    RecurringScratch scratch;
    for (std::size_t i = interior_first; i < interior_end; i += kBlockOutputs)
        resample_interior_block(plan, i, std::min(interior_end, i + kBlockOutputs), scratch);
    for (std::size_t i = interior_end; i < last; ++i) resample_one_recurring(plan, i);
}

// --- Every other rate ----------------------------------------------------

struct GeneralPlan {
    const Geometry* g = nullptr;
    std::int16_t* out = nullptr;
    const detail::ResampleKernels* kernels = nullptr;
};

// Output i's taps: those inside the signal, less the ones at either end with
// |u| > 16 (u grows with o, so only ends can be cut).
detail::GeneralTaps general_taps(const Geometry& g, std::size_t i) {
    const double centre = static_cast<double>(i) / g.ratio;
    const auto base = static_cast<std::int64_t>(std::floor(centre));
    std::int64_t from = std::max<std::int64_t>(base - g.half + 1, 0);
    std::int64_t to = std::min<std::int64_t>(base + g.half, g.n - 1);
    auto beyond = [&](std::int64_t o) { return std::abs((static_cast<double>(o) - centre) * g.cutoff) > 16.0; };
    while (from <= to && beyond(from)) ++from;
    while (to >= from && beyond(to)) --to;
    return {centre, from, to >= from ? to - from + 1 : 0};
}

// Outputs handed to the inner loop at once: enough for any vector width,
// few enough that their descriptions stay in the first-level cache.
constexpr std::size_t kGeneralBatch = 64;

void resample_general(void* context, std::size_t first, std::size_t last) {
    const GeneralPlan& plan = *static_cast<const GeneralPlan*>(context);
    const Geometry& g = *plan.g;
    std::array<detail::GeneralTaps, kGeneralBatch> taps;
    std::array<double, kGeneralBatch> acc, wsum;
    for (std::size_t i = first; i < last; i += kGeneralBatch) {
        const std::size_t count = std::min(kGeneralBatch, last - i);
        for (std::size_t l = 0; l < count; ++l) taps[l] = general_taps(g, i + l);
        plan.kernels->general_sums(g.s.data(), g.cutoff, taps.data(), count, acc.data(), wsum.data());
        for (std::size_t l = 0; l < count; ++l) plan.out[i + l] = detail::finish_sample(acc[l], wsum[l]);
    }
}

}  // namespace

// Outputs per range handed to a thread.
constexpr std::size_t kRangeOutputs = 8192;

namespace detail {

std::vector<std::int16_t> resample_to_11025_with(std::span<const float> samples, std::uint32_t rate,
                                                 ComputePool& pool, const ResampleKernels& kernels) {
    if (rate == 0) return {};
    const Geometry g = geometry_of(samples, rate);
    std::vector<std::int16_t> out(g.outputs);
    if (const std::optional<std::int64_t> stride = whole_stride(g)) {
        RecurringPlan plan = plan_recurring(g, *stride, out.data(), kernels);
        pool.for_ranges(g.outputs, kRangeOutputs, resample_recurring, &plan);
    } else {
        GeneralPlan plan{&g, out.data(), &kernels};
        pool.for_ranges(g.outputs, kRangeOutputs, resample_general, &plan);
    }
    return out;
}

}  // namespace detail

std::vector<std::int16_t> resample_to_11025(std::span<const float> samples, std::uint32_t rate,
                                            ComputePool& pool) {
    return detail::resample_to_11025_with(samples, rate, pool, detail::resample_kernels().back());
}

std::vector<std::int16_t> resample_to_11025(std::span<const float> samples, std::uint32_t rate) {
    ComputePool caller_only(1);
    return resample_to_11025(samples, rate, caller_only);
}

}  // namespace lumek
