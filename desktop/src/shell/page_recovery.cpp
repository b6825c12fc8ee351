/*
 * Doubles the pause after each quick death from 250 ms up to 30 s; a page that lived 10 s reloads
 * at once.
 */
#include "shell/page_recovery.hpp"

#include <algorithm>

namespace lumek {

std::chrono::milliseconds PageRecovery::pause_before_reload(std::chrono::milliseconds lived,
                                                            std::chrono::milliseconds previous_pause) {
    if (lived >= kHealthyAfter) return std::chrono::milliseconds{0};
    if (previous_pause <= std::chrono::milliseconds{0}) return kFirstPause;
    return std::min(previous_pause * 2, kLongestPause);
}

}  // namespace lumek
