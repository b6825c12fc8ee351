#include "os/instruction_sets.hpp"

namespace lumek {
namespace {

InstructionSets ask_the_processor() {
    InstructionSets sets;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    sets.avx2_fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    sets.avx512f = sets.avx2_fma && __builtin_cpu_supports("avx512f");
#endif
    return sets;
}

}  // namespace

InstructionSets instruction_sets() {
    // The processor does not change under a running program.
    static const InstructionSets sets = ask_the_processor();
    return sets;
}

}  // namespace lumek
