/*
 * Parses a content security policy into directives, adds sources to named directives and writes
 * the policy back, keeping the directives' order and appending any new one at the end.
 * complete_content_security_policy runs that path: split, add the script hashes to script-src and
 * the nonce to style-src, then join with "; ". put_style_nonce, used on the page text, swaps the
 * nonce placeholder inside style start tags and copies script text through untouched.
 */
#include "shell/content_policy.hpp"

#include <vector>

namespace lumek {

namespace {

struct Directive {
    std::string name;
    std::string sources;  // the rest of the directive, as written
};

std::string_view trim(std::string_view text) {
    const char* blanks = " \t\r\n\f";
    std::size_t first = text.find_first_not_of(blanks);
    // A text of blanks only trims to an empty view.
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// For "default-src 'self';; script-src  a  b " this gives {default-src, 'self'} and {script-src,
// "a  b"}: empty items are dropped, the name ends at the first space or tab, and the sources keep
// their inner spacing.
std::vector<Directive> split_directives(std::string_view policy) {
    std::vector<Directive> directives;
    while (!policy.empty()) {
        std::size_t end = policy.find(';');
        std::string_view item = trim(policy.substr(0, end));
        policy = end == std::string_view::npos ? std::string_view{} : policy.substr(end + 1);
        if (item.empty()) continue;
        std::size_t blank = item.find_first_of(" \t");
        Directive directive;
        directive.name = std::string(item.substr(0, blank));
        if (blank != std::string_view::npos) directive.sources = std::string(trim(item.substr(blank)));
        directives.push_back(std::move(directive));
    }
    return directives;
}

// Only the first directive with the name is extended; a later duplicate stays as written.
void add_sources(std::vector<Directive>& directives, std::string_view name, const std::vector<std::string>& additions) {
    Directive* target = nullptr;
    for (Directive& d : directives) {
        if (d.name == name) {
            target = &d;
            break;
        }
    }
    if (!target) {
        std::string inherited;
        for (const Directive& d : directives) {
            // The loop does not stop, so the last default-src supplies the inherited sources. For
            // "default-src 'self'" and nonce n, style-src is added as "'self' 'nonce-n'".
            if (d.name == "default-src") inherited = d.sources;
        }
        directives.push_back(Directive{std::string(name), inherited});
        // The pointer is taken after push_back, so no later growth of the vector can leave it
        // dangling.
        target = &directives.back();
    }
    for (const std::string& source : additions) {
        if (!target->sources.empty()) target->sources += ' ';
        target->sources += source;
    }
}

}  // namespace

std::string base_content_security_policy(std::string_view ipc_origin) {
    std::string policy =
        "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'wasm-unsafe-eval'; "
        "connect-src 'self' ipc:";
    policy += ' ';
    // The IPC origin follows "ipc:" as a further connect-src source.
    policy += ipc_origin;
    return policy;
}

std::string complete_content_security_policy(std::string_view policy,
                                             std::span<const std::string_view> script_hashes,
                                             std::string_view style_nonce) {
    std::vector<Directive> directives = split_directives(policy);
    // With no hashes or no nonce, the directive is neither extended nor created.
    if (!script_hashes.empty()) {
        add_sources(directives, "script-src", std::vector<std::string>(script_hashes.begin(), script_hashes.end()));
    }
    if (!style_nonce.empty()) {
        add_sources(directives, "style-src", {"'nonce-" + std::string(style_nonce) + "'"});
    }
    std::string text;
    for (const Directive& d : directives) {
        if (!text.empty()) text += "; ";
        text += d.name;
        // A directive with no sources is written as its name alone.
        if (!d.sources.empty()) text += ' ' + d.sources;
    }
    return text;
}

std::string put_style_nonce(std::string_view page, std::string_view style_nonce) {
    const std::string placeholder = "nonce=\"" + std::string(kStyleNoncePlaceholder) + "\"";
    const std::string replacement = "nonce=\"" + std::string(style_nonce) + "\"";
    std::string out;
    out.reserve(page.size() + style_nonce.size());
    std::size_t at = 0;
    // Only inside <style ...> start tags; script contents are passed over
    // whole, whatever they contain.
    for (;;) {
        std::size_t tag = page.find("<style", at);
        std::size_t script = page.find("<script", at);
        // A missing tag is npos and so compares greater than any position: the earlier of the two
        // finds wins, and with neither found the loop ends below.
        if (script < tag) {
            // Copies up to the closing tag only; the next search starts there, and "</script" does
            // not match "<script". A script with no closing tag ends the scan, and the rest is
            // copied unchanged.
            std::size_t script_end = page.find("</script", script);
            if (script_end == std::string_view::npos) break;
            out.append(page.substr(at, script_end - at));
            at = script_end;
            continue;
        }
        if (tag == std::string_view::npos) break;
        std::size_t tag_end = page.find('>', tag);
        if (tag_end == std::string_view::npos) break;
        // The placeholder counts only if it ends before this tag's '>'; only its first occurrence
        // in the tag is replaced.
        std::size_t found = page.find(placeholder, tag);
        out.append(page.substr(at, tag - at));
        if (found != std::string_view::npos && found + placeholder.size() <= tag_end) {
            out.append(page.substr(tag, found - tag));
            out += replacement;
            out.append(page.substr(found + placeholder.size(), tag_end + 1 - found - placeholder.size()));
        } else {
            out.append(page.substr(tag, tag_end + 1 - tag));
        }
        at = tag_end + 1;
    }
    // Everything after the last handled tag, or after the point where the scan stopped, is copied
    // as it is.
    out.append(page.substr(at));
    return out;
}

}  // namespace lumek
