// When the web view's page process ends (a crash, the system's memory limit),
// the window would stay black: the shell loads the start page again, fresh as
// at start. Nothing is lost that the program keeps; the old page's state
// (results on screen, a form half filled) is gone with its process.
//
// A page that dies again soon after its reload is reloaded after a growing
// pause, so a page that cannot live does not keep the machine busy.
//
// What no reload can mend: a page process (or the network process) that dies
// while it is still starting, before it has sent WebKit its process id,
// ends the whole program with SIGTRAP (exit status 133) and "readPIDFromPeer:
// Unexpected short read from PID socket". WebKitGTK 2.50 treats the closed
// id socket as a fatal error (g_error) inside its own launcher, on the main
// loop, before the view hears of any process; there is nothing to catch.
#pragma once

#include <chrono>

namespace lumek {

struct PageRecovery {
    // A page that lived this long counts as healthy again.
    static constexpr std::chrono::milliseconds kHealthyAfter{10'000};
    static constexpr std::chrono::milliseconds kFirstPause{250};
    static constexpr std::chrono::milliseconds kLongestPause{30'000};

    // The pause before the next reload, given how long the page lived since
    // its last (re)load and the pause that preceded that load (zero for the
    // start page).
    static std::chrono::milliseconds pause_before_reload(std::chrono::milliseconds lived,
                                                         std::chrono::milliseconds previous_pause);
};

}  // namespace lumek
