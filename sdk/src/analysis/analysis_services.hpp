// What the analysis jobs of one process share: made once when the program
// starts, handed to every job, outliving them all. Tests make their own.
#pragma once

#include "audio/memory_budget.hpp"

namespace lumek {

struct AnalysisServices {
    // Every job reserves its decoded samples and its fingerprint's signal
    // here before allocating them.
    MemoryBudget& memory;
};

}  // namespace lumek
