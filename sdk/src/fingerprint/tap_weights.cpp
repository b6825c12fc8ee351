/*
 * Plain tap weights, one tap_weight call per u; weights must hold at least u.size() entries.
 */
#include "fingerprint/resample_parts.hpp"

namespace lumek::detail {

void tap_weights(std::span<const double> u, std::span<double> weights) {
    for (std::size_t k = 0; k < u.size(); ++k) weights[k] = tap_weight(u[k]);
}

}  // namespace lumek::detail
