#include "lumek/analysis/analysis_services.hpp"

#include "fingerprint/fingerprint.hpp"
#include "util/compute_pool.hpp"
#include "util/sha256.hpp"

namespace lumek {

namespace {

// A member that plans the transform when it is made, so that the order of
// the members below is the order of the steps.
struct PlannedTransform {
    PlannedTransform() { prepare_fingerprints(); }
};

// The same for the hashes' library.
struct PreparedHashing {
    PreparedHashing() { prepare_sha256(); }
};

MemoryBudget make_budget(const std::optional<std::uint64_t>& bytes) {
    if (bytes) return MemoryBudget(*bytes);
    return MemoryBudget(MemoryBudget::measured());
}

}  // namespace

struct AnalysisServices::Parts {
    explicit Parts(const AnalysisSizes& sizes) : compute(sizes.threads), memory(make_budget(sizes.memory_bytes)) {}

    ComputePool compute;
    PlannedTransform transform;
    PreparedHashing hashing;
    MemoryBudget memory;
};

AnalysisServices::AnalysisServices() : AnalysisServices(AnalysisSizes{}) {}

AnalysisServices::AnalysisServices(const AnalysisSizes& sizes)
    : parts_(std::make_unique<Parts>(sizes)), memory(parts_->memory), compute(parts_->compute) {}

AnalysisServices::~AnalysisServices() = default;

}  // namespace lumek
