// What the analysis jobs of one process share: handed to every job by the
// program, which makes each of them once when it starts (tests make their
// own). A small struct of references, so handing it on costs nothing and
// nothing in it is global.
#pragma once

#include "fingerprint/compute_pool.hpp"

namespace lumek {

struct AnalysisServices {
    // The threads that fingerprints are computed on, shared by all jobs.
    ComputePool& compute;
};

}  // namespace lumek
