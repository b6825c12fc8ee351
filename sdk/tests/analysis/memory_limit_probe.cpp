// Runs one analysis job per file given, all at once, in a process whose
// address space is limited to what it uses at start plus <headroom MiB>, and
// prints one line per job in the order of the files: "record" or the job's
// error text, or "exception: <what>" for anything thrown.
//
//   lumek-memory-limit-probe <headroom MiB> <warm-up file> <file>...
//
// Before the limit is set, as many jobs run at once on the warm-up file (a
// short one), so that the process stands as the program does once it has
// analysed a file: its threads have run, their malloc arenas and FFTW's
// planner exist. These take address space that no reservation counts.
//
// The jobs share one memory budget, as in the program.
// Exit code 0 when the lines were written, 2 on bad use, 3 when the limit
// cannot be set (a build with AddressSanitizer, which needs the address
// space that the limit would take away).
#include <sys/resource.h>
#include <unistd.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lumek/analysis/analysis_job.hpp"
#include "lumek/analysis/analysis_services.hpp"
#include "sanitizers.hpp"

int main(int argc, char** argv) {
#ifdef LUMEK_TEST_ASAN
    (void)argc;
    (void)argv;
    std::puts("AddressSanitizer needs more address space than the limit leaves");
    return 3;
#else
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <headroom MiB> <warm-up file> <file>...\n", argv[0]);
        return 2;
    }
    const std::uint64_t headroom = std::strtoull(argv[1], nullptr, 10) << 20;
    const std::string warm_up = argv[2];
    const std::vector<std::string> files(argv + 3, argv + argc);

    // The jobs share the services, as in the program, made before the
    // limit's room is measured. Their budget measures the room anew at the
    // first reservation of each run, when the last run's are all given back.
    const lumek::AnalysisServices services;
    // Each job on a thread of its own, started together.
    auto run_all = [&](const std::vector<std::string>& paths) {
        std::vector<std::string> lines(paths.size());
        std::barrier start(static_cast<std::ptrdiff_t>(paths.size()));
        std::vector<std::thread> jobs;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            jobs.emplace_back([&, i] {
                start.arrive_and_wait();
                try {
                    auto record = lumek::inspect_file(paths[i], services);
                    lines[i] = record ? "record" : record.error();
                } catch (const std::exception& failure) {
                    lines[i] = std::string("exception: ") + failure.what();
                }
            });
        }
        for (std::thread& job : jobs) job.join();
        return lines;
    };
    run_all(std::vector<std::string>(files.size(), warm_up));

    std::uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlimit limit{pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + headroom, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("setrlimit");
        return 3;
    }

    const std::vector<std::string> lines = run_all(files);
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    return 0;
#endif
}
