#include "shell/file_drop.hpp"

#include <gtest/gtest.h>

namespace lumek {
namespace {

// Plays GTK's signals at a tracker, with an idle source standing in for the
// main loop: "m" motion, "l" leave, "i" the loop goes idle, "d" drop. Gives
// what the page is told.
std::string play(std::string_view signals) {
    DragTracker tracker;
    bool leave_scheduled = false;
    std::string told;
    for (char signal : signals) {
        switch (signal) {
            case 'm': {
                const auto step = tracker.motion();
                if (step.cancel_leave) {
                    EXPECT_TRUE(leave_scheduled);
                    leave_scheduled = false;
                }
                if (step.tell_enter) told += "enter ";
                break;
            }
            case 'l':
                if (tracker.leave()) {
                    EXPECT_FALSE(leave_scheduled);
                    leave_scheduled = true;
                }
                break;
            case 'i':
                if (leave_scheduled) {
                    leave_scheduled = false;
                    tracker.leave_due();
                    told += "leave ";
                }
                break;
            case 'd':
                if (tracker.drop()) {
                    EXPECT_TRUE(leave_scheduled);
                    leave_scheduled = false;
                }
                told += "drop ";
                break;
        }
    }
    if (!told.empty()) told.pop_back();
    return told;
}

TEST(DragTracker, TellsOneEnterAndOneLeaveOrDropPerDrag) {
    const std::pair<const char*, const char*> cases[] = {
        {"mmmli", "enter leave"},
        {"mmld", "enter drop"},          // GTK's leave just before a drop is never told
        {"mmldi", "enter drop"},
        {"mlmmli", "enter leave"},       // out and back before the loop was idle: one drag
        {"mlimli", "enter leave enter leave"},
        {"mldmli", "enter drop enter leave"},
        {"li", ""},                      // a leave without a drag
        {"mllli", "enter leave"},
        {"", ""},
    };
    for (const auto& [signals, told] : cases) EXPECT_EQ(play(signals), told) << signals;
}

TEST(DroppedFiles, LocalFileAddressesBecomePaths) {
    const char* uris[] = {"file:///tmp/Evening%20Chords.wav", "https://example.org/a.wav", "file:///a/%E2%82%AC.flac",
                          "not an address", "file:///bad%zz", "file:///x/y/", nullptr};
    EXPECT_EQ(paths_from_uris(uris), (std::vector<std::string>{"/tmp/Evening Chords.wav", "/a/\xE2\x82\xAC.flac", "/x/y/"}));
    EXPECT_TRUE(paths_from_uris(nullptr).empty());
}

}  // namespace
}  // namespace lumek
