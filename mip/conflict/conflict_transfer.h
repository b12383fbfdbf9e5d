// Learned conflicts carried over a fresh presolve: every clause of the
// original problem's main pool is rewritten over the presolved problem's
// columns. A literal on a kept column moves with its column; a literal on
// a column presolve fixed at a bound either holds there (the clause is
// satisfied for good and dropped) or fails there (the literal is dropped);
// a clause touching a column presolve removed any other way is dropped,
// since its literal cannot be expressed any more.
#pragma once
#include <cstdint>

#include "presolve/crush/crush_and_uncrush.h"
#include "runtime/core.h"

struct ConflictPool;
struct Problem;

// Codes of the column map for columns presolve removed at a bound; any
// other negative code is a column removed otherwise.
constexpr int32_t kTransferRemovedAtLower = CRUSH_AT_LOWER;
constexpr int32_t kTransferRemovedAtUpper = CRUSH_AT_UPPER;

// Where the rewritten conflicts go: the destination pool and the global
// bounds one-literal clauses tighten.
struct ConflictTransferTarget {
  ConflictPool *pool;
  double *lower;
  double *upper;
  int32_t column_count;
};

// Rewrites source's conflicts through map (one code per source column;
// removed columns read at lower/upper) into target. The caller holds
// source's read lock. 0, ZRVERR_NO_MEMORY, ZRVERR_PRESOLVE_INFEASIBLE when
// a conflict loses every literal, or the insertion's error; what was
// transferred before an error stays.
int conflict_transfer_mapped(Environment *env, const ConflictPool *source, const int32_t *map, const double *lower,
                             const double *upper, const ConflictTransferTarget *target);

// The whole step for a presolved problem: the presolved problem's MIP
// data, solve state, search structures and main pool are made when
// missing, the original problem's column map is read and source's
// conflicts are transferred under its read lock. Nothing without a source
// or conflicts. Besides the statuses above: ZRVERR_NO_REDUCED_PROBLEM when
// problem has no presolve record, or the error of a MIP-data step.
int conflict_pool_transfer_presolved(Environment *env, Problem *problem, Problem *presolved, ConflictPool *source);
