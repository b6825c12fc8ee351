/*
 * Checks the pure helpers that turn what the web view sends into what the shell serves or calls:
 * request paths into asset keys, keys into content types, IPC paths into command names, bodies
 * into arguments, and file paths into an event payload. Each table pins the edge cases exactly.
 */
#include "shell/served_files.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/ipc_protocol.hpp"
#include "shell/page_calls.hpp"
#include "shell/page_script.hpp"

namespace lumek {
namespace {

TEST(ServedFiles, RequestedPathsBecomeNormalKeys) {
    // Paths are percent-decoded and normalised: empty or "/" means /index.html, extra slashes and
    // "." collapse, ".." never climbs above the root, malformed escapes like "%zz" stay as
    // written, and case is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "/index.html"},
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/fonts/Archivo.ttf", "/fonts/Archivo.ttf"},
        {"//fonts///Archivo.ttf", "/fonts/Archivo.ttf"},
        {"/./fonts/./Archivo.ttf", "/fonts/Archivo.ttf"},
        {"/fonts/../index.html", "/index.html"},
        {"/../../index.html", "/index.html"},
        {"/lumek-fingerprint%2Ewasm", "/lumek-fingerprint.wasm"},
        {"/a%20b", "/a b"},
        {"/%zz%4", "/%zz%4"},
        {"/Index.HTML", "/Index.HTML"},
    };
    for (const auto& [path, key] : cases) EXPECT_EQ(asset_key_for_path(path), key) << path;
}

TEST(ServedFiles, ContentTypesByExtension) {
    EXPECT_EQ(content_type_for_key("/index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(content_type_for_key("/lumek-fingerprint.wasm"), "application/wasm");
    EXPECT_EQ(content_type_for_key("/fonts/Archivo.ttf"), "font/ttf");
    EXPECT_EQ(content_type_for_key("/fonts/Archivo-OFL.txt"), "text/plain; charset=utf-8");
    EXPECT_EQ(content_type_for_key("/PAGE.HTM"), "text/html; charset=utf-8");
    // The dot here is only in a folder name, so the key has no extension and falls back to
    // octet-stream; "/PAGE.HTM" shows extensions match without case.
    EXPECT_EQ(content_type_for_key("/fonts.d/noextension"), "application/octet-stream");
    EXPECT_TRUE(is_html_key("/a/b.Html"));
    EXPECT_FALSE(is_html_key("/html"));
}

// The name is the one segment after the slash, decoded with case kept; "/" gives an empty name,
// and a second segment or no slash gives none. "%2F" decodes inside the single segment.
TEST(PageCalls, CommandNameComesFromThePathAsSent) {
    EXPECT_EQ(command_from_ipc_path("/read_audio"), "read_audio");
    EXPECT_EQ(command_from_ipc_path("/Inspect"), "Inspect");
    EXPECT_EQ(command_from_ipc_path("/inspect%20"), "inspect ");
    EXPECT_EQ(command_from_ipc_path("/a%2Fb"), "a/b");
    EXPECT_EQ(command_from_ipc_path("/"), "");
    EXPECT_EQ(command_from_ipc_path("/a/b"), std::nullopt);
    EXPECT_EQ(command_from_ipc_path(""), std::nullopt);
}

// The content type picks the form: empty JSON becomes an empty object, octet-stream with
// parameters still yields raw bytes, and broken JSON or no type fails.
TEST(PageCalls, ArgumentsAreJsonOrRawBytes) {
    auto json = arguments_from_ipc_body("application/json", {'{', '"', 'p', '"', ':', '5', '}'});
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(std::get<nlohmann::json>(*json), nlohmann::json({{"p", 5}}));

    auto empty = arguments_from_ipc_body("application/json", {});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(std::get<nlohmann::json>(*empty), nlohmann::json::object());

    auto bytes = arguments_from_ipc_body("application/octet-stream; x=y", {'{', 0, 255});
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*bytes), (std::vector<std::uint8_t>{'{', 0, 255}));

    EXPECT_FALSE(arguments_from_ipc_body("application/json", {'{', 'x'}).ok());
    EXPECT_FALSE(arguments_from_ipc_body("", {'[', ']', ' ', '1'}).ok());
}

TEST(WindowEvents, PathsTravelAsTextEvenWhenNotUtf8) {
    EXPECT_EQ(window_event_payload({}), R"({"paths":[]})");
    const std::vector<std::string> paths = {"/music/ünï \"q\".wav", std::string("/bad/\xff\xfe.mp3")};
    const auto parsed = nlohmann::json::parse(window_event_payload(paths));
    EXPECT_EQ(parsed["paths"][0], "/music/ünï \"q\".wav");
    // Each of the bytes 0xFF and 0xFE becomes U+FFFD, so the payload stays valid JSON.
    EXPECT_EQ(parsed["paths"][1], "/bad/\xEF\xBF\xBD\xEF\xBF\xBD.mp3");
}

}  // namespace
}  // namespace lumek
