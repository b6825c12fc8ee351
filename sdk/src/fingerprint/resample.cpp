// The resampler is where nearly all of a fingerprint's time goes (160 taps
// per output at 44.1 kHz, each with a sine and a cosine), so it is written for
// speed, but never at the price of a bit: every output sums exactly the terms
// the plain formula sums, in the same order, with the same roundings.
//
// Two things make that possible. At 22050, 44100, 88200 Hz ... (11025 times
// a power of two) the ratio is a power of two, every output's centre is a
// whole sample, and a tap's weight depends only on its distance from the
// centre: one table of weights serves every output, with the very values the
// formula gives. At other rates the weights are computed per tap, in batches
// that vector math can take. In both cases several outputs are summed side by
// side: each keeps its own running sum in its own order, so the interleaving
// only hides the latency of the additions.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "fingerprint/fingerprint.hpp"
#include "fingerprint/resample_parts.hpp"
#include "fingerprint/sample16.hpp"

namespace lumek {
namespace {

// Outputs summed side by side.
constexpr std::size_t kLanes = 4;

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

std::int16_t finish(double acc, double wsum) {
    return std::abs(wsum) > 1e-12 ? detail::to_sample16((acc / wsum) * 32767.0) : 0;
}

// One output's taps that count: o = first .. first + count - 1 with weights
// weights[0 .. count - 1]. Taps outside the signal and taps with |u| > 16 are
// already left out; both cut the tap range only at its ends, because u grows
// with o.
struct Taps {
    const double* weights = nullptr;
    std::int64_t first = 0;
    std::size_t count = 0;
};

// Adds taps `from` on of one output to its running sums, in ascending order.
void add_taps(const Geometry& g, const Taps& taps, std::size_t from, double& acc, double& wsum) {
    const float* s = g.s.data() + taps.first;
    for (std::size_t k = from; k < taps.count; ++k) {
        acc = acc + static_cast<double>(s[k]) * taps.weights[k];
        wsum = wsum + taps.weights[k];
    }
}

// Sums kLanes outputs side by side, each in ascending tap order.
void sum_lanes(const Geometry& g, const std::array<Taps, kLanes>& taps,
               std::array<double, kLanes>& acc, std::array<double, kLanes>& wsum) {
    std::size_t common = taps[0].count;
    for (const Taps& t : taps) common = std::min(common, t.count);
    std::array<const float*, kLanes> s;
    for (std::size_t l = 0; l < kLanes; ++l) s[l] = g.s.data() + taps[l].first;
    for (std::size_t k = 0; k < common; ++k) {
        for (std::size_t l = 0; l < kLanes; ++l) {
            const double w = taps[l].weights[k];
            acc[l] = acc[l] + static_cast<double>(s[l][k]) * w;
            wsum[l] = wsum[l] + w;
        }
    }
    for (std::size_t l = 0; l < kLanes; ++l) add_taps(g, taps[l], common, acc[l], wsum[l]);
}

// --- Rates whose weights recur -------------------------------------------

// The whole number of input samples per output when the ratio is exactly a
// power of two below 1; then centre i / ratio is exactly i * stride.
std::optional<std::int64_t> whole_stride(const Geometry& g) {
    int exponent = 0;
    if (!(g.ratio < 1.0) || std::frexp(g.ratio, &exponent) != 0.5) return std::nullopt;
    const double stride = 1.0 / g.ratio;
    // Every centre must stay a whole number that a double holds exactly.
    if (static_cast<double>(g.outputs) * stride > 9007199254740992.0) return std::nullopt;
    return static_cast<std::int64_t>(stride);
}

// A tap of the recurring table, seen through the signal's phases: with
// d = shift * stride + phase, sample centre + d of output i is sample
// (i + shift) * stride + phase, entry i + shift of that phase's samples.
struct PhaseTap {
    std::size_t phase;
    std::int64_t shift;
    double weight;
};

struct RecurringPlan {
    const Geometry* g = nullptr;
    std::int64_t stride = 0;
    std::int64_t first_offset = 0;  // tap offset from the centre of weights[0]
    std::vector<double> weights;    // the taps with |u| <= 16, ascending
    std::vector<PhaseTap> phase_taps;
    std::int64_t lowest_shift = 0, highest_shift = 0;
    double interior_wsum = 0.0;     // wsum of an output with every tap inside
    std::size_t interior_first = 0, interior_end = 0;  // outputs with every tap inside
    std::int16_t* out = nullptr;
};

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && a < 0); }

RecurringPlan plan_recurring(const Geometry& g, std::int64_t stride, std::int16_t* out) {
    RecurringPlan plan;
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
    for (std::int64_t t = 0; t < taps; ++t) {
        const std::int64_t d = plan.first_offset + t;
        const std::int64_t shift = floor_div(d, stride);
        plan.phase_taps.push_back({static_cast<std::size_t>(d - shift * stride), shift,
                                   plan.weights[static_cast<std::size_t>(t)]});
    }
    plan.lowest_shift = plan.phase_taps.front().shift;
    plan.highest_shift = plan.phase_taps.back().shift;

    // Output i has every tap inside when i * stride + first_offset >= 0 and
    // i * stride + first_offset + taps - 1 <= n - 1.
    const std::int64_t lowest = std::max<std::int64_t>(0, -floor_div(plan.first_offset, stride));
    const std::int64_t last_start = g.n - taps - plan.first_offset;  // greatest i * stride allowed
    const std::int64_t highest = last_start < 0 ? -1 : last_start / stride;
    plan.interior_first = std::min(static_cast<std::size_t>(lowest), g.outputs);
    plan.interior_end = std::clamp<std::size_t>(static_cast<std::size_t>(highest + 1), plan.interior_first, g.outputs);
    return plan;
}

Taps recurring_taps(const RecurringPlan& plan, std::size_t i) {
    const std::int64_t centre = static_cast<std::int64_t>(i) * plan.stride;
    const std::int64_t lo = centre + plan.first_offset;
    const std::int64_t hi = lo + static_cast<std::int64_t>(plan.weights.size()) - 1;
    const std::int64_t from = std::max<std::int64_t>(lo, 0);
    const std::int64_t to = std::min<std::int64_t>(hi, plan.g->n - 1);
    Taps taps;
    taps.first = from;
    taps.weights = plan.weights.data() + (from - lo);
    taps.count = to >= from ? static_cast<std::size_t>(to - from + 1) : 0;
    return taps;
}

void resample_one_recurring(const RecurringPlan& plan, std::size_t i) {
    double acc = 0.0, wsum = 0.0;
    add_taps(*plan.g, recurring_taps(plan, i), 0, acc, wsum);
    plan.out[i] = finish(acc, wsum);
}

// Outputs per block of phase samples, and outputs summed side by side. The
// side-by-side outputs read neighbouring entries of one phase for each tap,
// so a compiler can keep them in vector registers.
constexpr std::size_t kBlockOutputs = 2048;
constexpr std::size_t kWideLanes = 8;

// Interior outputs first .. end (end - first <= kBlockOutputs), with every
// tap inside the signal: the samples of the block are sorted into their
// phases once, as doubles, and every tap then reads kWideLanes outputs'
// samples from one place.
void resample_interior_block(const RecurringPlan& plan, std::size_t first, std::size_t end,
                             std::vector<double>& phases) {
    const Geometry& g = *plan.g;
    const auto stride = static_cast<std::size_t>(plan.stride);
    const std::size_t span = end - first + static_cast<std::size_t>(plan.highest_shift - plan.lowest_shift);
    phases.resize(stride * span);
    const std::int64_t first_entry = static_cast<std::int64_t>(first) + plan.lowest_shift;
    for (std::size_t r = 0; r < stride; ++r) {
        double* phase = phases.data() + r * span;
        for (std::size_t m = 0; m < span; ++m) {
            // Entries that no tap of these outputs reads may lie outside.
            const std::int64_t at = (first_entry + static_cast<std::int64_t>(m)) * plan.stride +
                                    static_cast<std::int64_t>(r);
            phase[m] = at >= 0 && at < g.n ? static_cast<double>(g.s[static_cast<std::size_t>(at)]) : 0.0;
        }
    }
    std::size_t i = first;
    for (; i + kWideLanes <= end; i += kWideLanes) {
        std::array<double, kWideLanes> acc{};
        const std::size_t lane0 = i - first;
        for (const PhaseTap& tap : plan.phase_taps) {
            const double* p = phases.data() + tap.phase * span + lane0 +
                              static_cast<std::size_t>(tap.shift - plan.lowest_shift);
            const double w = tap.weight;
            for (std::size_t l = 0; l < kWideLanes; ++l) acc[l] = acc[l] + p[l] * w;
        }
        // The same weights in the same order for every interior output, so
        // their wsum is the one sum already made.
        for (std::size_t l = 0; l < kWideLanes; ++l) plan.out[i + l] = finish(acc[l], plan.interior_wsum);
    }
    for (; i < end; ++i) resample_one_recurring(plan, i);
}

void resample_recurring(void* context, std::size_t first, std::size_t last) {
    const RecurringPlan& plan = *static_cast<const RecurringPlan*>(context);
    const std::size_t interior_first = std::clamp(plan.interior_first, first, last);
    const std::size_t interior_end = std::clamp(plan.interior_end, interior_first, last);
    for (std::size_t i = first; i < interior_first; ++i) resample_one_recurring(plan, i);
    std::vector<double> phases;
    for (std::size_t i = interior_first; i < interior_end; i += kBlockOutputs)
        resample_interior_block(plan, i, std::min(interior_end, i + kBlockOutputs), phases);
    for (std::size_t i = interior_end; i < last; ++i) resample_one_recurring(plan, i);
}

// --- Every other rate ----------------------------------------------------

struct GeneralPlan {
    const Geometry* g = nullptr;
    std::int16_t* out = nullptr;
};

// Taps of output i: their u from u[at] on, the first of them at sample first.
struct LaneTaps {
    std::int64_t first = 0;  // o of u[at]
    std::size_t at = 0;
    std::size_t count = 0;
};

// Writes the u of output i's taps at u[at] on (room for 2 * half values).
LaneTaps general_range(const Geometry& g, std::size_t i, double* u, std::size_t at) {
    const double centre = static_cast<double>(i) / g.ratio;
    const auto base = static_cast<std::int64_t>(std::floor(centre));
    const std::int64_t from = std::max<std::int64_t>(base - g.half + 1, 0);
    const std::int64_t to = std::min<std::int64_t>(base + g.half, g.n - 1);
    const std::size_t count = to >= from ? static_cast<std::size_t>(to - from + 1) : 0;
    double* mine = u + at;
    for (std::size_t k = 0; k < count; ++k)
        mine[k] = (static_cast<double>(from + static_cast<std::int64_t>(k)) - centre) * g.cutoff;
    // Taps with |u| > 16 can only be the first or the last ones.
    std::size_t lo = 0, hi = count;
    while (lo < hi && std::abs(mine[lo]) > 16.0) ++lo;
    while (hi > lo && std::abs(mine[hi - 1]) > 16.0) --hi;
    return LaneTaps{from + static_cast<std::int64_t>(lo), at + lo, hi - lo};
}

void resample_general(void* context, std::size_t first, std::size_t last) {
    const GeneralPlan& plan = *static_cast<const GeneralPlan*>(context);
    const Geometry& g = *plan.g;
    const auto room = static_cast<std::size_t>(2 * g.half);
    std::vector<double> u(kLanes * room), weights(kLanes * room);
    for (std::size_t i = first; i < last; i += kLanes) {
        const std::size_t lanes = std::min(kLanes, last - i);
        std::array<LaneTaps, kLanes> lane{};
        for (std::size_t l = 0; l < lanes; ++l) lane[l] = general_range(g, i + l, u.data(), l * room);
        // The lanes' taps, with the unused room between them: computing a
        // few weights nobody reads costs less than packing them.
        const std::size_t used = lane[lanes - 1].at + lane[lanes - 1].count;
        const std::size_t from = lane[0].at;
        detail::tap_weights(std::span(u).subspan(from, used - from),
                            std::span(weights).subspan(from, used - from));

        std::array<Taps, kLanes> taps;
        for (std::size_t l = 0; l < kLanes; ++l)
            taps[l] = l < lanes ? Taps{weights.data() + lane[l].at, lane[l].first, lane[l].count} : Taps{};
        std::array<double, kLanes> acc{}, wsum{};
        if (lanes == kLanes) {
            sum_lanes(g, taps, acc, wsum);
        } else {
            for (std::size_t l = 0; l < lanes; ++l) add_taps(g, taps[l], 0, acc[l], wsum[l]);
        }
        for (std::size_t l = 0; l < lanes; ++l) plan.out[i + l] = finish(acc[l], wsum[l]);
    }
}

}  // namespace

std::vector<std::int16_t> resample_to_11025(std::span<const float> samples, std::uint32_t rate) {
    if (rate == 0) return {};
    const Geometry g = geometry_of(samples, rate);
    std::vector<std::int16_t> out(g.outputs);
    if (const std::optional<std::int64_t> stride = whole_stride(g)) {
        RecurringPlan plan = plan_recurring(g, *stride, out.data());
        detail::for_output_ranges(g.outputs, resample_recurring, &plan);
    } else {
        GeneralPlan plan{&g, out.data()};
        detail::for_output_ranges(g.outputs, resample_general, &plan);
    }
    return out;
}

}  // namespace lumek
