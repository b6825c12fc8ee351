// The memory-limit reader's reading of the kernel's tables and of the cgroup
// folders' files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.hpp"
#include "util/memory_limit.hpp"

namespace lumek {
namespace {

TEST(MemoryLimit, CgroupFoldersOfEitherVersionFromTheProcessTables) {
    // A mountinfo line holds the mount id, the parent id, major:minor, the root within the
    // filesystem, the mount point and its options, then "-", the filesystem type, the source and
    // the super options.
    const std::string v2_mount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
    // In v1 the controller is named among the super options; the cpu mount is one the memory
    // reader must pass over.
    const std::string v1_mount = "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
                                 "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";
    struct Case {
        const char* what;
        std::string self_cgroup;
        std::string mountinfo;
        // The expected folders, each with its cgroup version, run from the innermost folder up to
        // the mount point.
        std::vector<std::pair<std::string, int>> folders;
    };
    // In the container case the mount's root equals the process's cgroup path, so only the mount
    // point is returned. In the blank case mountinfo writes the space as \040, which the reader
    // decodes.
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
        // The path and version are copied into pairs, so the whole list compares in one EXPECT_EQ.
        for (const CgroupMemoryFolder& folder : cgroup_memory_folders(c.self_cgroup, c.mountinfo)) {
            got.emplace_back(folder.path, folder.version);
        }
        EXPECT_EQ(got, c.folders);
    }
}

TEST(MemoryLimit, CgroupRoomIsTheLeastLimitLessWhatCannotBeDropped) {
    test::TempDir dir;
    // Builds a cgroup folder under the temporary directory with the given files and returns its
    // path, so each case can point the reader at real files.
    const auto folder = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
        std::filesystem::create_directories(dir.path(name));
        for (const auto& [file, text] : files) dir.write(name + "/" + file, text);
        return dir.path(name);
    };
    // The room here is 100000 − (30000 − 10000) = 80000: only total_inactive_file is taken off the
    // usage, while the cache line is left alone.
    const std::string v1_inner = folder("v1/inner", {{"memory.limit_in_bytes", "100000\n"},
                                                      {"memory.usage_in_bytes", "30000\n"},
                                                      {"memory.stat", "cache 20000\ntotal_inactive_file 10000\n"}});
    // This root's room, 9223372036854771712 − 5000000, is far above 80000, so the inner folder is
    // the one that binds.
    const std::string v1_root = folder("v1", {{"memory.limit_in_bytes", "9223372036854771712\n"},
                                              {"memory.usage_in_bytes", "5000000\n"}});
    // A v2 limit of "max" sets no bound, so this folder leaves the room to the folders around it.
    const std::string v2_inner = folder("v2/inner", {{"memory.max", "max\n"}, {"memory.current", "1\n"}});
    // The room here is 70000 − (50000 − 5000) = 25000, which binds because the inner folder has no
    // limit.
    const std::string v2_outer = folder("v2", {{"memory.max", "70000\n"},
                                               {"memory.current", "50000\n"},
                                               {"memory.stat", "anon 1\ninactive_file 5000\n"}});
    // Usage 2000 over limit 1000 gives a room of 0, not a wrapped-around unsigned difference.
    const std::string over = folder("over", {{"memory.max", "1000\n"}, {"memory.current", "2000\n"}});
    // An unparsable limit counts as no limit, as does a folder that does not exist ("missing").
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
        // The result is the least room over all the folders, and UINT64_MAX when none of them sets
        // a limit.
        EXPECT_EQ(cgroup_memory_room(c.folders), c.room);
    }
}

}  // namespace
}  // namespace lumek
