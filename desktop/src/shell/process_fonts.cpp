/*
 * Makes an embedded font face known to this process alone. Each of the face's asset files is
 * copied into a sealed memory file and added to fontconfig through its /proc/self/fd path, with a
 * scan rule that gives it the face's family name. The ProcessFonts that add returns keeps those
 * descriptors open and closes them when destroyed, so it must live as long as anything may draw
 * with the face. Pango's font map is told of the change once, after all files are added.
 */
#include "shell/process_fonts.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

namespace lumek {
namespace {

// A sealed memory file holding the bytes, or -1.
int memory_file(std::string_view name, const std::vector<std::uint8_t>& bytes) {
    const int fd = memfd_create(std::string(name).c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        // An interrupted write is retried; a write of zero bytes counts as failure so the loop
        // cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return -1;
        }
        written += static_cast<std::size_t>(n);
    }
    // Whatever maps the face later sees exactly these bytes.
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool is_face_file(std::string_view key, std::string_view face) {
    const std::string base = "/fonts/" + std::string(face);
    if (!key.starts_with(base) || !key.ends_with(".ttf")) return false;
    // rest lies between the base and ".ttf": for face "Archivo", "/fonts/Archivo.ttf" gives "" and
    // "/fonts/Archivo-Italic.ttf" gives "-Italic", both accepted, while "/fonts/ArchivoNarrow.ttf"
    // gives "Narrow" and "/fonts/Archivo-.ttf" gives "-", both refused.
    const std::string_view rest = key.substr(base.size(), key.size() - base.size() - 4);
    return rest.empty() || (rest.size() > 1 && rest.front() == '-');
}

ProcessFonts::ProcessFonts(ProcessFonts&& other) noexcept
    : fds_(std::exchange(other.fds_, {})), paths_(std::exchange(other.paths_, {})) {}

ProcessFonts& ProcessFonts::operator=(ProcessFonts&& other) noexcept {
    // Swapping hands this object's old descriptors to other, which closes them when it is
    // destroyed.
    std::swap(fds_, other.fds_);
    std::swap(paths_, other.paths_);
    return *this;
}

ProcessFonts::~ProcessFonts() {
    for (int fd : fds_) close(fd);
}

ProcessFonts ProcessFonts::add(const AssetStore& assets, std::string_view face) {
    ProcessFonts fonts;
    FcConfig* config = FcConfigGetCurrent();
    for (const AssetEntry& entry : assets.entries()) {
        if (!is_face_file(entry.key, face)) continue;
        const auto bytes = assets.get(entry.key);
        if (!bytes) continue;
        // The memory file is named after the key's last part, e.g. "Archivo.ttf" for
        // "/fonts/Archivo.ttf".
        const int fd = memory_file(entry.key.substr(entry.key.rfind('/') + 1), *bytes);
        if (fd < 0) continue;
        // fontconfig opens the file through this path, which works only while fd stays open.
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        // The files name themselves as they were made ("Archivo SemiBold"
        // for the variable Archivo): like the page's @font-face, the rule
        // gives them the face's name while fontconfig scans them.
        const std::string rule = "<fontconfig><match target=\"scan\"><test name=\"file\"><string>" + path +
                                 "</string></test><edit name=\"family\" mode=\"assign_replace\"><string>" +
                                 std::string(face) + "</string></edit></match></fontconfig>";
        // The rule is loaded before the file is added so it applies when the file is scanned; a
        // file whose rule or addition fails is closed and skipped, and the rest are still tried.
        if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rule.c_str()), FcFalse) ||
            !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) {
            close(fd);
            continue;
        }
        fonts.fds_.push_back(fd);
        fonts.paths_.push_back(std::move(path));
    }
    // A font map made before these files were added would not know them.
    if (!fonts.paths_.empty()) {
        PangoFontMap* map = pango_cairo_font_map_get_default();
        if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
    }
    return fonts;
}

}  // namespace lumek
