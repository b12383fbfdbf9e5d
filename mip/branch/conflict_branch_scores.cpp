// The conflict scores branching reads (branch_ext_hooks.conflict_present and
// branch_direction_hooks.conflict_scores): whether the solve record's main
// conflict pool holds a conflict, and a column's two scores in it, the
// upper-side score (literals x = 0 and x <= v, each counted 1/length) for
// the up branch and the lower-side score for the down branch. Each read
// takes the pool's read lock; a record without a pool, a column outside the
// pool or a lock that cannot be had reads as nothing known. Installed when
// the library loads.
#include "mip/branch/candidate_scores.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/prop/conflict_pool.h"
#include "mip/run/solve_record.h"

namespace {

int conflict_present(Environment *env, const MipSolveRecord *solve) {
  ConflictPool *pool = solve ? solve->conflicts : nullptr;
  if (!pool || conflict_pool_read_lock(env, pool)) return 0;
  const int present = conflict_pool_count(pool) > 0 ? 1 : 0;
  conflict_pool_read_unlock(pool);
  return present;
}

void conflict_scores(Environment *env, MipSolveRecord *solve, int32_t j, double *down, double *up) {
  *down = *up = 0.0;
  ConflictPool *pool = solve ? solve->conflicts : nullptr;
  if (!pool || j < 0 || j >= pool->column_count || conflict_pool_read_lock(env, pool)) return;
  conflict_pool_column_scores(pool, j, up, down);
  conflict_pool_read_unlock(pool);
}

struct InstallConflictBranchScores {
  InstallConflictBranchScores() {
    branch_ext_hooks.conflict_present = conflict_present;
    branch_direction_hooks.conflict_scores = conflict_scores;
  }
} install_conflict_branch_scores;

}  // namespace
