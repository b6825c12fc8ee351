// The analysis services tests hand to the commands, made once as the program
// makes its own. Never destroyed, as the program's are not: a command still
// running when its test ends, or when the process exits, keeps using them
// (a read_audio call gives its reservation back after it has answered).
#pragma once

#include "lumek/analysis/analysis_services.hpp"

namespace lumek::test {

inline const AnalysisServices& test_analysis() {
    static const AnalysisServices& analysis = *new AnalysisServices(AnalysisSizes{.threads = 2});
    return analysis;
}

}  // namespace lumek::test
