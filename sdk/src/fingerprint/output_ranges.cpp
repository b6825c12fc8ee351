/*
 * Runs every output as one range on the calling thread.
 */
#include "fingerprint/resample_parts.hpp"

namespace lumek::detail {

void for_output_ranges(std::size_t count, OutputRangeWork work, void* context) {
    // Zero outputs never call the work.
    if (count > 0) work(context, 0, count);
}

}  // namespace lumek::detail
