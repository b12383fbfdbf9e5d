// The MIP's presolve module: what presolve (a lower layer, which includes no
// MIP header) needs of the MIP presolve. Registered when the library starts.
//
//   presolve_mip    the MIP presolve driver, for the presolve entry points
//                   and presolve-and-write on a MIP;
//   solve_mip       the MIP optimizer on a copy of the problem, for the
//                   reference point of the check mode (hidden parameter 1085 at 3);
//   has_mip_search  whether a problem holds MIP data with a solve record,
//                   which decides whether its reduced problem is handed out;
//   unpresolve      the MIP result of the reduced problem carried back
//                   (unpresolve mode 2);
//   restrict_for_lazy  dual and non-linear reductions off for a presolve of
//                   the entry points when lazy constraints are present;
//   copy_sos_order  the special ordered sets and the priority order carried
//                   into the reduced problem while presolve builds it;
//   column_groups   the divisor of ratios and the aggregation of parallel
//                   integer columns for the duplicate-column pass;
//   implied_aggregation  the relations between columns that the MIP data
//                   offers, substituted out of the working problem at its
//                   load.
#include "lp/optimizer_entries.h"
#include "mip/data/mip_data.h"
#include "mip/presolve/aggregation_relations.h"
#include "mip/presolve/column_groups.h"
#include "mip/presolve/mip_presolve.h"
#include "mip/presolve/mip_unpresolve.h"
#include "mip/presolve/restrict_for_lazy.h"
#include "mip/presolve/sos_reductions.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_modules.h"
#include "runtime/ticks.h"

namespace {

int solve_mip(Environment *env, Problem *lp) {
  Stopwatch sw;
  timer_init(&sw);
  timer_start(env, &sw);
  return entry_mip_optimize(env, lp, &sw);
}

int has_mip_search(const Problem *lp) { return lp && lp->mip && lp->mip->solve ? 1 : 0; }

const PresolveColumnGroupOps kColumnGroups = {
    .pair_gcd = mippre_pair_gcd,
    .aggregate = mippre_aggregate_column_groups,
};

int implied_aggregation(Environment *env, Problem *work, PresolveData *pd, int64_t *substituted) {
  *substituted = 0;
  if (!pd || !pd->is_mip || !pd->col_type) return 0;
  return presolve_implied_aggregation(env, work, pd, 1, 0, substituted);
}

const PresolveModule kMipPresolve = {
    .name = "MIP presolve",
    .priority = 0,
    .stages = 0,
    .reduce = nullptr,
    .unpresolve = mippre_unpresolve_mip,
    .copy_sos_order = mippre_copy_sos_order,
    .presolve_mip = mip_presolve,
    .solve_mip = solve_mip,
    .has_mip_search = has_mip_search,
    .restrict_for_lazy = mippre_restrict_for_lazy,
    .column_groups = &kColumnGroups,
    .implied_aggregation = implied_aggregation,
    .indicators = nullptr,
    .linearized_copy = nullptr,
};

struct RegisterMipPresolve {
  RegisterMipPresolve() { presolve_module_register(&kMipPresolve); }
} register_mip_presolve;

}  // namespace
