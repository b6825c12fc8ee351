/*
 * Tests file_name_of and detect_audio_kind against one table of paths. The name is the last
 * component, after trailing slashes and "." components are dropped, and there is no name for
 * empty, root, "." or ".." results. The kind comes from a wav, wave or flac extension in any ASCII
 * case, and only when a non-empty stem comes before it, so "..wav" counts and ".wav" does not.
 */
#include <gtest/gtest.h>

#include "audio/audio_file.hpp"

namespace lumek {
namespace {

struct NameCase {
    const char* path;
    std::optional<std::string> name;
    std::optional<AudioKind> kind;
};

TEST(PathRules, FileNameAndAudioKindFollowTheLastComponent) {
    using enum AudioKind;
    const NameCase cases[] = {
        {"song.WAV", "song.WAV", Wav},
        {"/music/song.Wave", "song.Wave", Wav},
        {"a.b.FLAC", "a.b.FLAC", Flac},
        {"..wav", "..wav", Wav},
        {"take.wav/", "take.wav", Wav},
        {"dir//take.flac/./", "take.flac", Flac},
        {"./take.wav/.", "take.wav", Wav},
        {"wav", "wav", std::nullopt},
        {".wav", ".wav", std::nullopt},
        {".flac", ".flac", std::nullopt},
        {"song.", "song.", std::nullopt},
        {"song.wav.", "song.wav.", std::nullopt},
        {"song.mp3", "song.mp3", std::nullopt},
        {"song.wav ", "song.wav ", std::nullopt},
        {"song.fla", "song.fla", std::nullopt},
        {"music/", "music", std::nullopt},
        // Only "/" separates here: a backslash is part of the name.
        {"C:\\music\\song.wav", "C:\\music\\song.wav", Wav},
        {"song.wav\\x", "song.wav\\x", std::nullopt},
        // Non-ASCII letters keep their case; an invalid UTF-8 byte is no letter.
        {"song.W\xC3\x84V", "song.W\xC3\x84V", std::nullopt},
        {"song.\xFFwav", "song.\xFFwav", std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"/", std::nullopt, std::nullopt},
        {"///", std::nullopt, std::nullopt},
        {".", std::nullopt, std::nullopt},
        {"./", std::nullopt, std::nullopt},
        {"..", std::nullopt, std::nullopt},
        {"music/..", std::nullopt, std::nullopt},
        {"song.wav/..", std::nullopt, std::nullopt},
    };
    // Both functions run on every path, so a name can come back while the kind is empty, as with
    // "song.mp3" or "music/".
    for (const NameCase& c : cases) {
        SCOPED_TRACE(std::string("path \"") + c.path + "\"");
        EXPECT_EQ(file_name_of(c.path), c.name);
        EXPECT_EQ(detect_audio_kind(c.path), c.kind);
    }
}

}  // namespace
}  // namespace lumek
