#include "shell/page_recovery.hpp"

#include <gtest/gtest.h>

namespace lumek {
namespace {

using std::chrono::milliseconds;

TEST(PageRecovery, PauseBeforeReload) {
    struct Case {
        milliseconds lived;
        milliseconds previous_pause;
        milliseconds pause;
    };
    const Case cases[] = {
        // A page that lived long died of something passing: back at once.
        {milliseconds{10'000}, milliseconds{0}, milliseconds{0}},
        {milliseconds{600'000}, milliseconds{16'000}, milliseconds{0}},
        // Died soon after it was loaded: a short pause, then doubling pauses.
        {milliseconds{9'999}, milliseconds{0}, milliseconds{250}},
        {milliseconds{0}, milliseconds{0}, milliseconds{250}},
        {milliseconds{300}, milliseconds{250}, milliseconds{500}},
        {milliseconds{300}, milliseconds{8'000}, milliseconds{16'000}},
        // ... never longer than 30 s.
        {milliseconds{300}, milliseconds{16'000}, milliseconds{30'000}},
        {milliseconds{300}, milliseconds{30'000}, milliseconds{30'000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PageRecovery::pause_before_reload(c.lived, c.previous_pause), c.pause)
            << "lived " << c.lived.count() << " ms after a pause of " << c.previous_pause.count() << " ms";
    }
}

}  // namespace
}  // namespace lumek
