// What the tree reads of other owners: the incumbent's objective, cutoffs
// and solution-pool gaps (through the solve record's incumbent state; no
// state answers "no incumbent", 1e75), the random state the run pool keeps
// for the keys of rule 4, and the driver's test whether a bound is worth
// exploring. The last two belong to owners above or beside the tree: they
// install the hooks below at start; while a hook is unset the tree uses the
// environment's generator as it stands and explores every node.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct MipSolveRecord;

struct TreeServiceHooks {
  // The run pool's stored random state, null when the pool keeps none.
  uint64_t *(*pool_random_state)(MipSolveRecord *solve);
  // 1 when a node with this bound is still worth exploring.
  int (*worth_exploring)(Environment *env, MipSolveRecord *solve, double bound);
};
extern TreeServiceHooks tree_service_hooks;

double tree_incumbent_objective(MipSolveRecord *solve);
int tree_has_incumbent(MipSolveRecord *solve);
// which 0: relative gap, 1: absolute gap.
double tree_pool_gap(Environment *env, MipSolveRecord *solve, int which);
double tree_pool_gap_cutoff(MipSolveRecord *solve);
double tree_lp_cutoff(MipSolveRecord *solve);
double tree_cutoff(Environment *env, MipSolveRecord *solve);
uint64_t *tree_pool_random_state(MipSolveRecord *solve);
int tree_worth_exploring(Environment *env, MipSolveRecord *solve, double bound);
// A node-deletion callback is set in the environment (the nodes the tree
// frees are then reported to it).
bool tree_deletion_callback_set(Environment *env);
