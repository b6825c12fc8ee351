// How many threads this process can run at once: the rule that sizes the
// analysis services' compute pool, and anything else of the process that
// should keep its processors busy without crowding them.
#pragma once

#include <cstddef>

namespace lumek {

// The processors this process may run on (its CPU affinity mask, so a
// process started under `taskset -c 0` counts one), read anew at each call;
// when the mask cannot be read, the processors online. At least 1.
std::size_t processors_available();

}  // namespace lumek
