// Separator "reserve pool rescan": at every separation round whose mask
// holds the reserve family (the root loop always, a node that found other
// families to separate while the pool holds cuts), the cuts of the run's
// reserve pool that the LP solution violates by more than 0.1 go to the
// thread's new cuts. It runs last in a round, after the user-cut pool
// rescan, and keeps no state.
#include "mip/cuts/pool_rescan.h"

namespace {

int separate(MipSepRound *round, const void *, int32_t *cuts, int64_t *nonzeros) {
  return mip_rescan_pool(round, round->solve ? round->solve->reserve_cut_pool : nullptr, cuts, nonzeros);
}

constexpr SeparatorEntry kReservePoolRescan = {
    "reserve pool rescan", CutType::Reserve, kSeparatorPriorityPoolRescans - 1, 1, nullptr, separate, nullptr,
    nullptr};

struct Register {
  Register() { mip_separator_register(&kReservePoolRescan); }
} register_entry;

}  // namespace
