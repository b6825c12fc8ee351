// One embedded type face made known to fontconfig for this process only, so
// that what GTK draws for the page (the kind list's open popup, the context
// menu) can be drawn in the page's own face.
//
// Each of the face's files in the embedded table ("/fonts/<face>.ttf" and its
// further subsets "/fonts/<face>-<subset>.ttf") is copied into an anonymous
// memory file (memfd, sealed, closed on exec), which fontconfig reads through
// its /proc/self/fd path, under the face's name whatever name the file gives
// itself (as the page's @font-face does). Nothing is written to disk, no
// other process (the web view's among them) sees these files, and the
// system's own fonts stay as they were. The memory files stay open as long
// as the ProcessFonts lives: fontconfig and FreeType open them again by that
// path whenever GTK loads the face. A file that cannot be added is left out;
// GTK then falls back along the font list it was given, as the page does
// with a missing file.
//
// Main thread, after GTK is initialised and before anything is drawn.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_store.hpp"

namespace lumek {

class ProcessFonts {
public:
    ProcessFonts() = default;
    ProcessFonts(ProcessFonts&& other) noexcept;
    ProcessFonts& operator=(ProcessFonts&& other) noexcept;
    ProcessFonts(const ProcessFonts&) = delete;
    ProcessFonts& operator=(const ProcessFonts&) = delete;
    ~ProcessFonts();

    // Adds the face's files from the assets to fontconfig's current
    // configuration and tells Pango's font map that the fonts changed.
    static ProcessFonts add(const AssetStore& assets, std::string_view face);

    // The fontconfig paths of the files added, in table order.
    const std::vector<std::string>& paths() const { return paths_; }

private:
    std::vector<int> fds_;
    std::vector<std::string> paths_;
};

// Whether the key names one of the face's font files.
bool is_face_file(std::string_view key, std::string_view face);

}  // namespace lumek
