// Clauses learned from node LPs that are infeasible or stopped at the
// objective limit. The LP's proof (the dual simplex's Farkas ray, or the
// duals and reduced costs with the objective row at the cutoff) gives one
// row sum a_j x_j >= beta that the node's bounds cannot satisfy. A greedy
// pass gives back to the global bounds as many of the node's tightenings
// as the row allows while staying infeasible; the negation of the ones
// left is a clause that every good solution satisfies:
// - no tightening left: the problem is infeasible (column 0's global
//   bounds are crossed, 1 and 0);
// - one: its negation tightens a global bound at once;
// - more: the clause's common implications go to the global bounds (unless
//   probing is off) and the clause goes to the main conflict pool, which is
//   cut back to about 500,000 literals once it passes 1,000,000.
// A proof that uses a row holding only below the node teaches nothing.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct ConflictPool;
struct ConflictStore;
struct MipControl;
struct MipSolveRecord;
struct Problem;

// The analysis settings of a run, read once by the caller.
struct ClauseAnalysisSettings {
  int32_t mode;               // < 0 off; 1 infeasible LPs only; 0 or 2 also objective-limit LPs
  int32_t probe;              // < 0: no common implications of the clauses
  double feasibility_tol;     // margin of the literals on continuous columns
  int32_t resolve_cut_off;    // 1: a cut-off LP stopped by the final check is solved again without it
  int32_t shared_pool;        // 1: other threads read and add to the pool at once (adds wait in the store's backlog)
};
void clause_analysis_settings(Environment *env, ClauseAnalysisSettings *out);

// The pool's size limit: past kConflictLiteralLimit literals the longest
// conflicts go until at most kConflictLiteralKeep literals remain.
constexpr int64_t kConflictLiteralLimit = 1000000;
constexpr int64_t kConflictLiteralKeep = 500000;

// Learns from the node LP lp (status infeasible or objective limit) of
// problem, with control's node-local lists, into pool through the thread's
// store. 0 also when nothing is learned (no usable proof, a row of the
// node's local cuts or implications in it, too small a violation, an
// infinite bound on its support, a literal holding globally);
// ZRVERR_NO_MEMORY, ZRVERR_NULL_POINTER, or the error of an LP query, the
// pool look-up, the common implications, the pool insertion or its lock.
// *literals (may be null) receives the length of the clause learned: 0 for
// the empty clause, 1 for a global bound change, -1 when nothing was
// learned.
int conflict_from_node_lp(Environment *env, Problem *problem, Problem *lp, MipSolveRecord *solve,
                          MipControl *control, ConflictPool *pool, ConflictStore *store,
                          const ClauseAnalysisSettings *settings, int32_t *literals = nullptr);

// The analysis of a proof row sum a_j x_j >= beta (count entries of index,
// coef, and error terms err or null for 1e-10 each) against the node LP's
// bounds and the solve record's global bounds.
int conflict_from_proof_row(Environment *env, Problem *problem, Problem *lp, MipSolveRecord *solve,
                            ConflictPool *pool, ConflictStore *store, const ClauseAnalysisSettings *settings,
                            double beta, int32_t count, const int32_t *index, const double *coef,
                            const double *err, int32_t *literals = nullptr);

// The size limit after an insertion: under the pool's write lock, when the
// pool holds more than limit literals, the store is brought to the pool's
// version and extended to every conflict, the longest conflicts are
// disabled until their literals reach the total minus keep, and the pool is
// compacted. 0, ZRVERR_NO_MEMORY (nothing removed) or the lock's error.
int conflict_pool_limit_size(Environment *env, ConflictPool *pool, ConflictStore *store, int64_t limit, int64_t keep);
