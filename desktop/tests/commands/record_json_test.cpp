/*
 * Checks record_json, which writes an InspectRecord as one compact JSON object. The fields come in
 * their declared order, strings are escaped, the byte count is an exact integer, and absent or
 * non-finite values are written as null.
 */
#include "commands/record_json.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace lumek {
namespace {

// Fills every field but fingerprint and iscc, so across the cases only seconds varies and those
// two always print null.
InspectRecord record_with_seconds(std::optional<double> seconds) {
    InspectRecord record;
    record.path = "/a.wav";
    record.name = "a.wav";
    record.bytes = 44;
    record.file_sha256 = "f";
    record.audio_sha256 = "a";
    record.seconds = seconds;
    return record;
}

TEST(InspectRecordJson, WritesTheFieldsInTheirDeclaredOrder) {
    InspectRecord full;
    full.path = "C:\\Music\\\"Live\"\\t\xC3\xA9.flac\x01";
    full.name = "t\xC3\xA9.flac";
    // The largest 64-bit count is written in full, not rounded through a double.
    full.bytes = std::numeric_limits<std::uint64_t>::max();
    full.file_sha256 = "00ff";
    full.audio_sha256 = "11ee";
    full.fingerprint = "AQID/+==";
    full.iscc = "ISCC:EIAQ";
    full.seconds = 180.0;
    EXPECT_EQ(record_json(full),
              "{\"path\":\"C:\\\\Music\\\\\\\"Live\\\"\\\\t\xC3\xA9.flac\\u0001\",\"name\":\"t\xC3\xA9.flac\","
              "\"bytes\":18446744073709551615,\"file_sha256\":\"00ff\",\"audio_sha256\":\"11ee\","
              "\"fingerprint\":\"AQID/+==\",\"iscc\":\"ISCC:EIAQ\",\"seconds\":180.0}");

    // Fields never set print as empty strings, zero and null.
    InspectRecord bare;
    bare.path = "";
    bare.file_sha256 = "e3b0";
    EXPECT_EQ(record_json(bare),
              "{\"path\":\"\",\"name\":\"\",\"bytes\":0,\"file_sha256\":\"e3b0\",\"audio_sha256\":null,"
              "\"fingerprint\":null,\"iscc\":null,\"seconds\":null}");
}

TEST(InspectRecordJson, WritesSecondsAsTheShortestNumberOrNull) {
    struct Case {
        std::optional<double> seconds;
        const char* text;
    };
    const Case cases[] = {
        {180.0, "180.0"},
        {0.0000052, "5.2e-6"},
        {std::nullopt, "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    // Infinity and NaN have no JSON number, so they are written as null, like an absent value.
    // Finite values take the shortest form, such as 5.2e-6.
    for (const Case& c : cases) {
        EXPECT_EQ(record_json(record_with_seconds(c.seconds)),
                  std::string("{\"path\":\"/a.wav\",\"name\":\"a.wav\",\"bytes\":44,\"file_sha256\":\"f\","
                              "\"audio_sha256\":\"a\",\"fingerprint\":null,\"iscc\":null,\"seconds\":") +
                      c.text + "}");
    }
}

}  // namespace
}  // namespace lumek
