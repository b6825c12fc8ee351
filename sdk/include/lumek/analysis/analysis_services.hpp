// What the analysis jobs of one process share, owned in one place: the
// threads that fingerprints are computed on, the fingerprints' transform
// plan, and the one memory budget that every job's samples are held against.
// The program makes one when it starts and hands it to every job by
// reference; it must outlive them all. Nothing in it is global, so a test
// makes its own.
//
// Made in this order, because each step depends on the one before: the pool
// (sized by processors_available() of lumek/os/processors.hpp, unless given);
// then the transform is planned, before any job runs and before the budget
// measures the room, since the transform's library ends the process when it
// cannot allocate; then the hashes' library is set up, for the same reason
// (it crashes at its next use when its set-up ran out of memory); then the
// budget, whose measured form reads the memory the
// process can still take when its first reservation is made. Making one
// starts the pool's threads and plans the transform, so it is made off the
// threads of any shared runtime. Throws std::bad_alloc when there is no
// memory for the plan or the set-up.
//
// Thread-safe once made: any number of jobs use it at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "lumek/util/memory_budget.hpp"

namespace lumek {

class ComputePool;

// What a test or tool makes its services with; the defaults are the program's.
struct AnalysisSizes {
    // Threads working on one batch, the caller's included; 0: the processors
    // this process may run on.
    std::size_t threads = 0;
    // A budget of exactly this many bytes; none: measured from the memory
    // this process can still take.
    std::optional<std::uint64_t> memory_bytes = std::nullopt;
};

class AnalysisServices {
    struct Parts;
    // First, since the references below point into it.
    std::unique_ptr<Parts> parts_;

public:
    // The process's services.
    AnalysisServices();
    explicit AnalysisServices(const AnalysisSizes& sizes);
    ~AnalysisServices();
    AnalysisServices(const AnalysisServices&) = delete;
    AnalysisServices& operator=(const AnalysisServices&) = delete;

    // Both live as long as the services do, and are used through a const
    // AnalysisServices& as through any other.
    // Every job reserves its decoded samples and its fingerprint's working
    // memory here before allocating them.
    MemoryBudget& memory;
    // The threads that fingerprints are computed on, shared by all jobs.
    ComputePool& compute;
};

}  // namespace lumek
