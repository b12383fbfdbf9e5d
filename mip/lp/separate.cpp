// The separation round: the separator table walked in order under the
// family mask, with the shared cut and nonzero budgets.
#include "mip/lp/separate.h"

#include <algorithm>
#include <cstdlib>

#include "mip/lp/cutpool.h"
#include "mip/lp/cutset.h"
#include "mip/solverec.h"
#include "model/problem.h"

namespace {

constexpr double kRescanTolerance = 0.1;

int rescan(MipSepRound *call, CutPool *pool, int32_t *cuts, int64_t *nonzeros) {
  if (!pool || cutpool_live_count(pool) <= 0 || !call->x || !call->solve) return 0;
  return cutpool_separate_violated(call->env, pool, call->x, call->cut_limit, call->nonzero_limit,
                                   call->solve->cut_pools, kRescanTolerance, call->thread, cuts, nonzeros);
}

int rescan_user_pool(MipSepRound *call, int32_t *cuts, int64_t *nonzeros) {
  return rescan(call, call->solve ? call->solve->user_cut_pool : nullptr, cuts, nonzeros);
}

int rescan_reserve_pool(MipSepRound *call, int32_t *cuts, int64_t *nonzeros) {
  return rescan(call, call->solve ? call->solve->reserve_cut_pool : nullptr, cuts, nonzeros);
}

// Columns of the MIP including the range columns of its ranged rows.
int32_t gomory_work_size(const Problem *p) {
  if (!p || !p->data) return 0;
  const LpData *d = p->data;
  int32_t n = d->ncols;
  if (d->sense)
    for (int32_t i = 0; i < d->nrows; ++i)
      if (d->sense[i] == 'R') ++n;
  return n;
}

}  // namespace

MipSeparatorEntry mip_separators[MIP_SEP_SLOT_COUNT] = {
    {MIP_FAMILY_COVERS, nullptr},
    {MIP_FAMILY_COVERS | MIP_FAMILY_GUB | MIP_FAMILY_LOCALCOVER, nullptr},
    {MIP_FAMILY_COVERS, nullptr},
    {MIP_FAMILY_GCS, nullptr},
    {MIP_FAMILY_CLIQUES, nullptr},
    {MIP_FAMILY_IMPLBD | MIP_FAMILY_LOCALIMPL, nullptr},
    {MIP_FAMILY_ZEROHALF, nullptr},
    {MIP_FAMILY_MIR, nullptr},
    {MIP_FAMILY_FLOWPATHS, nullptr},
    {MIP_FAMILY_MCF, nullptr},
    {MIP_FAMILY_TIGHTEN, nullptr},
    {MIP_FAMILY_OBJDISJ, nullptr},
    {MIP_FAMILY_DISJUNCTIVE, nullptr},
    {MIP_FAMILY_GOMORY, nullptr},
    {MIP_FAMILY_LIFTPROJECT, nullptr},
    {MIP_FAMILY_BQP, nullptr},
    {MIP_FAMILY_USERPOOL, rescan_user_pool},
    {MIP_FAMILY_RESERVE, rescan_reserve_pool},
};

int mip_separation_round(MipSepRound *round) {
  int status = 0;
  round->gomory_work = nullptr;
  round->gomory_count = 0;
  const uint32_t mask = round->mask;
  // Lift-and-project reads what the Gomory separator leaves in the work
  // array; the array exists only when both run in this round.
  if ((mask & MIP_FAMILY_GOMORY) && (mask & MIP_FAMILY_LIFTPROJECT) && !round->has_quad && round->solve &&
      round->solve->cut.lift_project < 3) {
    const int32_t n = std::max<int32_t>(1, gomory_work_size(round->mip_problem));
    round->gomory_work = static_cast<int32_t *>(std::calloc(static_cast<size_t>(n), sizeof(int32_t)));
    if (!round->gomory_work) return 1001;
  }
  for (int32_t k = 0; k < MIP_SEP_SLOT_COUNT; ++k) {
    const MipSeparatorEntry &e = mip_separators[k];
    if (!(e.bits & mask) || !e.run) continue;
    // The general-constraint family follows covers only when the thread has
    // collected no cover since its counters were reset (this round's
    // covers included).
    if (k == MIP_SEP_GCS && round->solve && round->solve->cut_pools &&
        cutpool_set_thread_type_count(round->solve->cut_pools, round->thread, MIP_CUTTYPE_COVERS) != 0)
      continue;
    round->cut_limit =
        static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(round->cut_budget, round->per_call_limit)));
    round->nonzero_limit = std::max<int64_t>(0, round->nonzero_budget);
    int32_t cuts = 0;
    int64_t nonzeros = 0;
    status = e.run(round, &cuts, &nonzeros);
    if (status) break;
    round->cut_budget -= cuts;
    round->nonzero_budget -= nonzeros;
  }
  std::free(round->gomory_work);
  round->gomory_work = nullptr;
  round->gomory_count = 0;
  return status;
}
