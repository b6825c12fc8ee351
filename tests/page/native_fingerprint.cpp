// Prints the fingerprint that the analysis job gives a file, in its wire
// form, or "null" when it gives none, so that the page's own fingerprint of
// the same file can be held against it: lumek-page-native-fingerprint <path>.
#include <cstdio>

#include "lumek/analysis/analysis_job.hpp"
#include "lumek/analysis/analysis_services.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <audio file>\n", argv[0]);
        return 2;
    }
    const lumek::AnalysisServices services;
    const auto record = lumek::inspect_file(argv[1], services);
    if (!record) {
        std::fprintf(stderr, "%s\n", record.error().c_str());
        return 1;
    }
    std::printf("%s\n", record->fingerprint ? record->fingerprint->c_str() : "null");
    return 0;
}
