// The tree's reads of the incumbent state, the run pool and the driver.
#include "mip/search/nodes/tree_owner_reads.h"

#include "mip/incumbent/incumbent.h"
#include "mip/run/solve_record.h"
#include "runtime/callbacks.h"
#include "runtime/param_access.h"

// Constant-initialised to null pointers before any constructor of a static object runs, so an
// installer that assigns a hook during start-up is not overwritten later.
TreeServiceHooks tree_service_hooks = {};

namespace {
// Folds a null record and a record without incumbent state into one null, so the readers below
// need a single test.
IncumbentState *state_of(MipSolveRecord *solve) { return solve ? solve->incumbent : nullptr; }
}  // namespace

double tree_incumbent_objective(MipSolveRecord *solve) {
  IncumbentState *s = state_of(solve);
  return s ? incumbent_get_objective(s) : 1e75;
}

int tree_has_incumbent(MipSolveRecord *solve) {
  IncumbentState *s = state_of(solve);
  return s ? incumbent_exists(s) : 0;
}

double tree_pool_gap(Environment *env, MipSolveRecord *solve, int which) {
  if (IncumbentState *s = state_of(solve))
    return which == 0 ? incumbent_get_pool_rel_gap(s) : incumbent_get_pool_abs_gap(s);
  // Without incumbent state the limits come straight from the pool gap parameters; as above, a
  // which other than 0 means the absolute gap.
  return which == 0 ? kParamSolnpoolgap.get(env) : kParamSolnpoolagap.get(env);
}

double tree_pool_gap_cutoff(MipSolveRecord *solve) {
  IncumbentState *s = state_of(solve);
  return s ? incumbent_pool_gap_cutoff(s) : 1e75;
}

double tree_lp_cutoff(MipSolveRecord *solve) {
  IncumbentState *s = state_of(solve);
  return s ? incumbent_get_lp_cutoff(s) : 1e75;
}

double tree_cutoff(Environment *env, MipSolveRecord *solve) {
  IncumbentState *s = state_of(solve);
  return s ? incumbent_get_cutoff(env, s) : 1e75;
}

uint64_t *tree_pool_random_state(MipSolveRecord *solve) {
  return tree_service_hooks.pool_random_state ? tree_service_hooks.pool_random_state(solve) : nullptr;
}

int tree_worth_exploring(Environment *env, MipSolveRecord *solve, double bound) {
  return tree_service_hooks.worth_exploring ? tree_service_hooks.worth_exploring(env, solve, bound) : 1;
}

bool tree_deletion_callback_set(Environment *env) {
  void **words = env ? env_mip_callback_words(env) : nullptr;
  // The slot is tested for being non-null and is not called; a null environment or a missing word
  // table counts as no callback.
  return words && words[CB_MIP_DELETENODE_WORDS];
}
