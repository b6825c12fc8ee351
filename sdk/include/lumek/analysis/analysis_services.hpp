// What the analysis jobs of one process share: made once when the program
// starts, handed to every job, outliving them all. Tests make their own. A
// small struct of references, so handing it on costs nothing and nothing in
// it is global.
#pragma once

#include "audio/memory_budget.hpp"
#include "fingerprint/compute_pool.hpp"

namespace lumek {

struct AnalysisServices {
    // Every job reserves its decoded samples and its fingerprint's working
    // memory here before allocating them.
    MemoryBudget& memory;
    // The threads that fingerprints are computed on, shared by all jobs.
    ComputePool& compute;
};

}  // namespace lumek
