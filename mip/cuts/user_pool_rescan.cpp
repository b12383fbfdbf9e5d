// Separator "user-cut pool rescan": at every separation round whose mask
// holds the model-table family (the root loop always, a node when the pool
// holds cuts), the cuts of the run's user-cut pool that the LP solution
// violates by more than 0.1 go to the thread's new cuts. It runs after every
// other separator of a round and keeps no state.
#include "mip/cuts/pool_rescan.h"

namespace {

int separate(MipSepRound *round, const void *, int32_t *cuts, int64_t *nonzeros) {
  return mip_rescan_pool(round, round->solve ? round->solve->user_cut_pool : nullptr, cuts, nonzeros);
}

constexpr SeparatorEntry kUserPoolRescan = {
    "user-cut pool rescan", CutType::ModelTable, kSeparatorPriorityPoolRescans, 1, nullptr, separate, nullptr,
    nullptr};

struct Register {
  Register() { mip_separator_register(&kUserPoolRescan); }
} register_entry;

}  // namespace
