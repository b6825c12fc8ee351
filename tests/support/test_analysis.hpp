// The analysis services tests hand to the commands, made once as the program
// makes its own: they outlive every command, also those still running when a
// test ends.
#pragma once

#include "lumek/analysis/analysis_services.hpp"

namespace lumek::test {

inline const AnalysisServices& test_analysis() {
    static const AnalysisServices analysis(AnalysisSizes{.threads = 2});
    return analysis;
}

}  // namespace lumek::test
