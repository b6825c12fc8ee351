// Runs inspect_file on one file, as the program's analysis job does, and
// prints the process's peak resident size in bytes (VmHWM), so that a
// benchmark can hold it against the file's length:
//   job_peak_memory <audio file>
#include <cstdio>
#include <fstream>
#include <string>

#include "lumek/analysis/analysis_job.hpp"
#include "lumek/analysis/analysis_services.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <audio file>\n", argv[0]);
        return 2;
    }
    const lumek::AnalysisServices services;
    const auto record = lumek::inspect_file(argv[1], services);
    if (!record || !record->fingerprint) {
        std::fprintf(stderr, "%s\n", record ? "no fingerprint" : record.error().c_str());
        return 1;
    }
    std::ifstream status("/proc/self/status");
    std::string key;
    unsigned long long kib = 0;
    while (status >> key) {
        if (key == "VmHWM:" && status >> kib) {
            std::printf("%llu\n", kib * 1024);
            return 0;
        }
        status.ignore(1 << 20, '\n');
    }
    std::fprintf(stderr, "no VmHWM in /proc/self/status\n");
    return 1;
}
