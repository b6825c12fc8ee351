/*
 * Tests how decoding is held to a memory budget and how a budget's ceiling is found from cgroups.
 * decode_audio_file refuses with a fixed prefix once the decoded floats would exceed its byte
 * limit. A WAV claiming more data than it holds fails as damaged, and a FLAC's declared total does
 * not refuse a file whose real samples fit. cgroup_memory_folders turns the process's cgroup table
 * and mount table text into memory-controller folders, running from the process's own group up to
 * the mount root. cgroup_memory_room takes the least limit less non-reclaimable usage across those
 * folders.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/audio_file.hpp"
#include "audio/memory_limit.hpp"
#include "audio_files.hpp"

namespace lumek {
namespace {

using test::Bytes;

constexpr const char* refusal = "not enough memory to decode this file: ";

bool refused_for_memory(const Result<DecodedAudio>& decoded) {
    // rfind with position 0 is a starts-with test, so only the refusal text itself matches, not
    // other errors.
    return !decoded.ok() && decoded.error().rfind(refusal, 0) == 0;
}

TEST(MemoryLimit, DecodedSamplesMustFitTheBudget) {
    test::TempDir dir;
    // 1000 stereo samples: 4000 bytes of floats; the mono mix is made in
    // their place and needs nothing more.
    const auto samples = test::test_signal(1000, 16);
    const auto wav = dir.write("s.wav", test::wav_file({.channels = 2, .bits = 16}, test::le16(samples)));
    const auto flac = dir.path("s.flac");
    test::write_flac(flac, {.channels = 2, .bits = 16}, samples);
    // The budget counts float storage alone: 1000 samples × 4 bytes = 4000.
    ASSERT_EQ(decoded_bytes(1000, 2), 4000u);
    for (const auto& [path, kind] : {std::pair{wav, AudioKind::Wav}, std::pair{flac, AudioKind::Flac}}) {
        SCOPED_TRACE(path);
        // Exactly 4000 bytes is accepted, and one byte fewer is refused, so the limit is
        // inclusive.
        auto fits = decode_audio_file(path, kind, 4000);
        ASSERT_TRUE(fits.ok()) << fits.error();
        EXPECT_EQ(fits->samples.size(), 1000u);
        auto refused = decode_audio_file(path, kind, 3999);
        EXPECT_TRUE(refused_for_memory(refused)) << (refused.ok() ? "decoded" : refused.error());
    }
}

TEST(MemoryLimit, AWavHeaderCannotClaimMoreThanTheFileHolds) {
    test::TempDir dir;
    // The data chunk claims 4 GiB; the file holds four samples.
    const auto path = dir.write("liar.wav", test::wav_file({}, test::le16({1, 2, 3, 4}), {}, 0xFFFFFFF0u));
    // The 1 MiB budget is far below the 4 GiB claim, yet the error is a read failure, not a
    // refusal. The claimed size is never used to reserve memory.
    auto decoded = decode_audio_file(path, AudioKind::Wav, 1 << 20);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), "damaged WAV: Failed to read enough bytes.");
}

TEST(MemoryLimit, FlacIsJudgedByTheSamplesItHolds) {
    test::TempDir dir;
    const auto path = dir.path("s.flac");
    // 6000 interleaved samples make 3000 stereo frames.
    test::write_flac(path, {.channels = 2, .bits = 16}, test::test_signal(2 * 3000, 16));
    Bytes huge = test::read_bytes(path);
    test::set_flac_total_frames(huge, std::uint64_t{1} << 35);
    Bytes unknown = test::read_bytes(path);
    // A total of zero in STREAMINFO stands for an unknown length.
    test::set_flac_total_frames(unknown, 0);

    // A total of 384 GiB of samples sizes nothing beyond what the file holds.
    auto declared = decode_audio_file(dir.write("huge.flac", huge), AudioKind::Flac, std::uint64_t{1} << 30);
    ASSERT_TRUE(declared.ok()) << declared.error();
    EXPECT_EQ(declared->samples.size(), 6000u);

    for (const auto& name : {"huge.flac", "unknown.flac"}) {
        SCOPED_TRACE(name);
        const auto file_path = dir.write(name, std::string(name) == "huge.flac" ? huge : unknown);
        // Less than the samples and their mix: refused once decoding has
        // shown it, with the budget in the text.
        auto grown = decode_audio_file(file_path, AudioKind::Flac, 20000);
        ASSERT_FALSE(grown.ok());
        // 20000 bytes is below the 6000 × 4 = 24000 the samples need. In MiB it is 20000 / 1048576
        // ≈ 0.019, which prints with one decimal as 0.0.
        EXPECT_EQ(grown.error(), std::string(refusal) + "its samples need more than the 0.0 MiB available");
        // Room for them while the sequence grows.
        auto fits = decode_audio_file(file_path, AudioKind::Flac, 2 * decoded_bytes(6000, 2));
        ASSERT_TRUE(fits.ok()) << fits.error();
        EXPECT_EQ(fits->samples.size(), 6000u);
    }
}


TEST(MemoryLimit, CgroupFoldersOfEitherVersionFromTheProcessTables) {
    const std::string v2_mount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
    const std::string v1_mount = "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
                                 "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";
    struct Case {
        const char* what;
        std::string self_cgroup;
        std::string mountinfo;
        std::vector<std::pair<std::string, int>> folders;
    };
    // Folders run from the group's own folder up to the mount point, each tagged with the
    // hierarchy's version. In v1, the line whose controller list includes memory is the one used.
    // When the mount's root equals the group path, only the mount point is returned. "\040" in
    // mountinfo is an escaped blank. Paths outside the mounted root, or that climb with "..", give
    // no folders.
    const Case cases[] = {
        {"v2", "0::/user.slice/app.scope\n", v2_mount,
         {{"/sys/fs/cgroup/user.slice/app.scope", 2}, {"/sys/fs/cgroup/user.slice", 2}, {"/sys/fs/cgroup", 2}}},
        {"v1 memory controller", "8:pids:/\n4:memory:/jobs/a1\n1:cpu:/\n", v1_mount,
         {{"/sys/fs/cgroup/memory/jobs/a1", 1}, {"/sys/fs/cgroup/memory/jobs", 1}, {"/sys/fs/cgroup/memory", 1}}},
        {"v1 beside an empty v2 hierarchy", "4:memory:/a\n0::/\n",
         v1_mount + "42 32 0:39 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n",
         {{"/sys/fs/cgroup/memory/a", 1}, {"/sys/fs/cgroup/memory", 1}, {"/sys/fs/cgroup/unified", 2}}},
        {"controllers sharing a hierarchy", "5:cpu,memory:/b\n",
         "40 32 0:35 / /cg rw - cgroup cgroup rw,cpu,memory\n", {{"/cg/b", 1}, {"/cg", 1}}},
        {"a container sees its own folder as the mount's root", "4:memory:/docker/abc\n",
         "36 32 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n",
         {{"/sys/fs/cgroup/memory", 1}}},
        {"a blank in the mount point", "0::/x\n", "30 23 0:26 / /mnt/c\\040g rw - cgroup2 cgroup2 rw\n",
         {{"/mnt/c g/x", 2}, {"/mnt/c g", 2}}},
        {"a path outside the mounted root", "4:memory:/other\n",
         "36 32 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n", {}},
        {"a path leading upwards", "0::/a/../../etc\n", v2_mount, {}},
        {"no memory controller mounted", "4:memory:/a\n", "33 32 0:30 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n",
         {}},
        {"empty tables", "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, int>> got;
        for (const CgroupMemoryFolder& folder : cgroup_memory_folders(c.self_cgroup, c.mountinfo)) {
            got.emplace_back(folder.path, folder.version);
        }
        EXPECT_EQ(got, c.folders);
    }
}

TEST(MemoryLimit, CgroupRoomIsTheLeastLimitLessWhatCannotBeDropped) {
    test::TempDir dir;
    const auto folder = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
        std::filesystem::create_directories(dir.path(name));
        for (const auto& [file, text] : files) dir.write(name + "/" + file, Bytes(text.begin(), text.end()));
        return dir.path(name);
    };
    // Room here is 100000 − (30000 − 10000) = 80000. Only total_inactive_file is subtracted from
    // usage, and cache is not.
    const std::string v1_inner = folder("v1/inner", {{"memory.limit_in_bytes", "100000\n"},
                                                      {"memory.usage_in_bytes", "30000\n"},
                                                      {"memory.stat", "cache 20000\ntotal_inactive_file 10000\n"}});
    // A limit this near the 64-bit maximum leaves room above the inner folder's, so the inner
    // limit binds.
    const std::string v1_root = folder("v1", {{"memory.limit_in_bytes", "9223372036854771712\n"},
                                              {"memory.usage_in_bytes", "5000000\n"}});
    // "max" means no limit at this level, so the outer folder decides: 70000 − (50000 − 5000) =
    // 25000.
    const std::string v2_inner = folder("v2/inner", {{"memory.max", "max\n"}, {"memory.current", "1\n"}});
    const std::string v2_outer = folder("v2", {{"memory.max", "70000\n"},
                                               {"memory.current", "50000\n"},
                                               {"memory.stat", "anon 1\ninactive_file 5000\n"}});
    // Usage above the limit stops at 0 rather than wrapping around.
    const std::string over = folder("over", {{"memory.max", "1000\n"}, {"memory.current", "2000\n"}});
    // An unparsable limit, like a missing folder, counts as no limit. With no limits at all, the
    // room is UINT64_MAX.
    const std::string junk = folder("junk", {{"memory.max", "12ab\n"}});
    struct Case {
        const char* what;
        std::vector<CgroupMemoryFolder> folders;
        std::uint64_t room;
    };
    const Case cases[] = {
        {"v1: the limit less usage without inactive file pages", {{v1_inner, 1}, {v1_root, 1}}, 80000},
        {"v2: the outer limit binds", {{v2_inner, 2}, {v2_outer, 2}}, 25000},
        {"both, the least", {{v1_inner, 1}, {v2_outer, 2}}, 25000},
        {"usage above the limit", {{over, 2}}, 0},
        {"no limit", {{v2_inner, 2}, {junk, 2}, {dir.path("missing"), 1}}, UINT64_MAX},
        {"no folders", {}, UINT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cgroup_memory_room(c.folders), c.room);
    }
}

}  // namespace
}  // namespace lumek
