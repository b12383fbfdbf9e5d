// The global information a remote solver learnt while it searched the whole
// shipped problem (column bounds tightened for every node, cuts valid
// everywhere), taken from the ramp-up's winner only and merged into one
// result: the bound tightenings against the shipped problem's own bounds and
// the cuts with duplicates removed. Every array a solver answers with is
// checked before use (1812 otherwise).
#pragma once
#include <cstdint>

#include "distmip/nodes.h"
#include "runtime/core.h"

// A buffer of global information; every array is owned and grows on demand.
struct GlobalInfo {
  int64_t bounds;
  int32_t *bound_ind;
  double *bound_val;
  char *bound_lu;  // 'L' lower, 'U' upper, 'B' both
  int64_t bound_capacity;
  int64_t rows;
  double *rhs;
  char *sense;
  int64_t row_capacity;
  int64_t nonzeros;
  int64_t *row_start;  // row_capacity + 1 entries
  int32_t *ind;
  double *val;
  int64_t nz_capacity;
};

void global_info_reset(GlobalInfo *info);
// Capacities only grow; the row starts get rows + 1 entries. 1001 leaves the
// record as it was.
int global_info_reserve(GlobalInfo *info, int64_t bounds, int64_t rows, int64_t nonzeros);

// Fetches a solver's global information (its root's L-width export),
// growing the buffer while the answer is 1207, closes the row starts with the
// non-zero total and checks it (global_info_check). 1001, 1812, or the remote
// status unchanged.
int global_info_fetch(Environment *env, void *lp, int32_t ncols, GlobalInfo *info);
// Counts within the capacities, indices in [0, ncols), letters 'L', 'U' or
// 'B', senses 'L', 'G' or 'E', row starts from 0, non-decreasing and ending
// at the non-zero total, no NaN. 0 or 1812.
int global_info_check(const GlobalInfo *info, int32_t ncols);

// 'L' raises lower[j], 'U' lowers upper[j], 'B' does both; the indices must
// have been checked.
void global_info_apply_bounds(double *lower, double *upper, const GlobalInfo *info);

// The merge: only solver winner (of nsolvers) is asked; its bound entries
// are applied to the problem's bounds (ncols columns, lb and ub), and its
// rows go through a duplicate-detecting cut pool. The result gets, column by
// column, an 'L' entry where the merged lower bound is above the problem's
// and a 'U' entry where the merged upper bound is below it, then every
// distinct cut with at least one non-zero. The merged cuts are kept as the
// solver answered them, up to the pool's scaling. 1003 for a winner out of
// range, 1001, 1812, a pool or remote status; on failure the result keeps
// what was written.
int distmip_merge_global_info(Environment *env, Environment *const *solver_env, void *const *solver_lp,
                              int32_t nsolvers, int32_t winner, int32_t ncols, const double *lb, const double *ub,
                              GlobalInfo *result);

// The merged cuts hold in every node: they become a set at the head of the
// root record's cut chain when the active cuts become user cuts (placement
// 1), else at the head of its row chain; every node taken from under the
// root shares the chain, so the cuts reach each solver with its nodes. A
// result without cuts leaves the root as it is. 1001 on memory.
int global_info_to_root(const GlobalInfo *info, int32_t placement, DistNode *root);
