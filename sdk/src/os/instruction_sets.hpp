// The vector instruction sets this processor offers to the SDK's faster
// loops, by one rule for every caller: AVX2 counts only together with FMA,
// and AVX-512 only on top of both. Every processor with AVX2 has FMA, and
// every one with AVX-512F has both; the rule keeps one that reports
// otherwise (a virtual machine's mask of features, say) on the plain loops,
// so that no caller picks code for a set whose partner it lacks.
//
// Asked of the processor once per process, on the first call; any thread.
// Off x86-64 nothing is offered. The function itself uses no vector
// instruction, so it runs anywhere.
#pragma once

namespace lumek {

struct InstructionSets {
    bool avx2_fma = false;  // AVX2 and FMA
    bool avx512f = false;   // AVX-512 Foundation, with AVX2 and FMA
};

InstructionSets instruction_sets();

}  // namespace lumek
