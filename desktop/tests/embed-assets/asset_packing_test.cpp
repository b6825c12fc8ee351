/*
 * Checks the two helpers that let a page's inline scripts be allowed by hash. inline_script_texts
 * returns the text between each inline script's opening and closing tag, in document order.
 * csp_script_hash turns one such text into the quoted sha256 source form that a
 * Content-Security-Policy accepts.
 */
#include "asset_packing.hpp"

#include <gtest/gtest.h>

namespace lumek::packing {
namespace {

// One table row: a label shown on failure, the HTML given, and the script texts expected, in
// document order.
struct ScriptCase {
    const char* name;
    std::string html;
    std::vector<std::string> scripts;
};

TEST(InlineScripts, AreTakenByteForByte) {
    const std::vector<ScriptCase> cases = {
        {"module script with its newline and indentation", "<body>\n<script type=\"module\">\n  go();\n  </script>\n",
         {"\n  go();\n  "}},
        {"quoted > in an attribute", "<script data-x=\"a>b\" type='module'>x()</script>", {"x()"}},
        {"external scripts are not inline", "<script src=\"a.js\"></script><script>b()</script><script SRC=c.js>d</script>",
         {"b()"}},
        {"an attribute merely ending in src", "<script data-src=\"a\">e()</script>", {"e()"}},
        {"upper case tags", "<SCRIPT>f()</SCRIPT >", {"f()"}},
        {"comments hide scripts", "<!-- <script>g()</script> --><script>h()</script>", {"h()"}},
        {"not a script tag", "<scripts>no</scripts><scriptx>no</scriptx>", {}},
        {"empty and several", "<script></script><p>x</p><script>\n</script>", {"", "\n"}},
        {"unclosed script", "<script>never closed", {}},
        {"no scripts", "<p>plain</p>", {}},
    };
    for (const ScriptCase& c : cases) {
        std::vector<std::string> got;
        // Each returned view is copied into a std::string so that got compares directly with the
        // expected vector.
        for (std::string_view s : inline_script_texts(c.html)) got.emplace_back(s);
        EXPECT_EQ(got, c.scripts) << c.name;
    }
}

TEST(InlineScripts, HashIsTheContentSecurityPolicyForm) {
    // The worked example of the CSP standard, and the empty script.
    EXPECT_EQ(csp_script_hash("alert('Hello, world.');"), "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
    // The empty script still gets a hash, so an empty script tag can be allowed like any other.
    EXPECT_EQ(csp_script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

}  // namespace
}  // namespace lumek::packing
