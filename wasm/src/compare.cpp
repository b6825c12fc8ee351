/*
 * Finds where sequence b best lines up inside sequence a. Each word of b votes for offset i - j at
 * every position i of a whose word shares its top 12 bits, with a's positions grouped by key
 * beforehand. Up to eight of the most-voted offsets are then measured exactly by counting
 * differing bits over their overlap, and the lowest mean wins.
 */
#include "compare.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

namespace lumek::wasm {
namespace {

constexpr std::size_t kKeys = 4096;
constexpr std::size_t kCandidates = 8;

// Shifting a 32-bit word right by 20 leaves its top 12 bits, so keys run from 0 to 4095, matching
// kKeys.
std::uint32_t key_of(std::uint32_t word) { return word >> 20; }

// The positions of a grouped by key, each group in ascending order: group k
// is positions[starts[k] .. starts[k + 1]).
struct KeyIndex {
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> positions;

    // This is a counting sort. Counts are stored one slot up, prefix sums turn them into group
    // starts, and the scatter in index order keeps each group ascending. For example, keys [3,1,3]
    // give group 1 = [1] and group 3 = [0,2].
    explicit KeyIndex(std::span<const std::uint32_t> words)
        : starts(kKeys + 1, 0), positions(words.size()) {
        for (std::uint32_t word : words) ++starts[key_of(word) + 1];
        for (std::size_t k = 0; k < kKeys; ++k) starts[k + 1] += starts[k];
        std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
        for (std::uint32_t i = 0; i < words.size(); ++i) positions[next[key_of(words[i])]++] = i;
    }

    std::span<const std::uint32_t> positions_of(std::uint32_t key) const {
        return std::span(positions).subspan(starts[key], starts[key + 1] - starts[key]);
    }
};

struct Candidate {
    std::uint32_t votes;
    std::int32_t offset;
};

bool measured_earlier(const Candidate& x, const Candidate& y) {
    return x.votes != y.votes ? x.votes > y.votes : x.offset > y.offset;
}

struct Alignment {
    std::uint64_t differing_bits = 0;
    std::uint32_t pairs = 0;
};

Alignment measure(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b,
                  std::int32_t offset) {
    // j runs over the positions of b whose partner offset + j lies inside a.
    const std::int64_t first = std::max<std::int64_t>(0, -std::int64_t{offset});
    // For |a| = 5, |b| = 3 and offset -1, first is 1 and end is 3, so b[1] and b[2] pair with a[0]
    // and a[1].
    const std::int64_t end =
        std::min<std::int64_t>(static_cast<std::int64_t>(b.size()),
                               static_cast<std::int64_t>(a.size()) - offset);
    Alignment alignment;
    for (std::int64_t j = first; j < end; ++j) {
        alignment.differing_bits += std::popcount(b[j] ^ a[j + offset]);
        ++alignment.pairs;
    }
    return alignment;
}

}  // namespace

std::optional<CompareResult> compare_words(std::span<const std::uint32_t> a,
                                           std::span<const std::uint32_t> b) {
    if (a.empty() || b.empty()) return std::nullopt;

    // votes[offset + lowest] for every offset from -(|b| - 1) to |a| - 1.
    const std::int32_t lowest = static_cast<std::int32_t>(b.size()) - 1;
    // For |a| = 3 and |b| = 2, lowest is 1, and i - j spans -1..2, giving slots 0..3, a size of 4.
    std::vector<std::uint32_t> votes(a.size() + b.size() - 1, 0);
    const KeyIndex index(a);
    for (std::uint32_t j = 0; j < b.size(); ++j)
        for (std::uint32_t i : index.positions_of(key_of(b[j])))
            ++votes[static_cast<std::size_t>(static_cast<std::int64_t>(i) - j + lowest)];

    std::vector<Candidate> candidates;
    for (std::size_t slot = 0; slot < votes.size(); ++slot)
        if (votes[slot] > 0)
            candidates.push_back({votes[slot], static_cast<std::int32_t>(slot) - lowest});
    if (candidates.empty()) return std::nullopt;
    const std::size_t measured = std::min(candidates.size(), kCandidates);
    std::partial_sort(candidates.begin(), candidates.begin() + measured, candidates.end(),
                      measured_earlier);

    CompareResult best;
    double best_mean = 0.0;
    for (std::size_t c = 0; c < measured; ++c) {
        const Alignment alignment = measure(a, b, candidates[c].offset);
        // pairs is never zero here, because a voted offset came from a pair (i, j) whose j lies
        // inside [first, end).
        const double mean =
            static_cast<double>(alignment.differing_bits) / static_cast<double>(alignment.pairs);
        // The strict comparison keeps the earlier, better-voted candidate on a tie in the mean.
        if (c == 0 || mean < best_mean) {
            best_mean = mean;
            best = {static_cast<double>(candidates[c].offset), mean,
                    static_cast<double>(alignment.pairs)};
        }
    }
    return best;
}

}  // namespace lumek::wasm
