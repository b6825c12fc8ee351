// The analysis services tests hand to the commands, made once as
// the program makes its own: they outlive every command, also those still
// running when a test ends.
#pragma once

#include "analysis/analysis_services.hpp"

namespace lumek::test {

inline const AnalysisServices& test_analysis() {
    static MemoryBudget memory(MemoryBudget::measured());
    static ComputePool compute(2);
    static const AnalysisServices analysis{memory, compute};
    return analysis;
}

}  // namespace lumek::test
