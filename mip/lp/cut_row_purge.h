// The purge of cut rows. During the root cut rounds the node LP gathers cut
// rows after the rows of the problem the run's main cut-pool set was made
// for: node-LP row first + j holds the cut of the set's active entry j
// (first = the set's row count). The purge removes the cut rows that no
// longer bind at the LP's solution, gives their cuts to the solve record's
// reserve pool (which the separation rounds rescan for violated cuts), keeps
// the set's per-type counters and its active list in step with the rows that
// stay, and solves the LP again from the basis that remains.
//
// Called by the root cut loop (from its second pass on, and once at its
// end) and by the root-loop task of the auxiliary root threads after a
// restart.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipLpContext;

// One purge: how it selects, where the re-solve writes, and what it did.
struct CutRowPurge {
  // In. Select by the basis: a cut row whose slack is basic goes (the
  // aggressive purge). Else, or when the LP holds no basis, a cut row whose
  // slack exceeds 1e-5 goes.
  int32_t use_basis;
  // In. Where the re-solve's objective (minimisation form) and primal values
  // (one per node-LP column) go; null: the control record's node_obj and
  // node_x.
  double *obj;
  double *x;
  // Out.
  int32_t deleted;     // cut rows deleted from the node LP
  int32_t returned;    // of their cuts, given to the reserve pool
  int32_t resolved;    // 1 when the node LP was solved again
  int64_t iterations;  // iterations of that re-solve
};

// Purges the cut rows of node_lp, the node LP of the working MIP `work`
// (which carries the solve and control records); ctx is the callback context
// of the re-solve (mip_solve_lp). Never purged: user cuts (type User), and
// under the slack rule McCormick cuts. Implied-bound and BQP cuts leave
// without going to the reserve pool. The rows leave in one deletion, the
// cuts enter the pool in one insertion, the active list is compacted once.
// In every case the control record's active_cuts becomes the length of the
// active list.
//
// Nothing happens (0) without cut rows, when the set's row count is below the
// working MIP's rows (model rows would be taken for cuts), or when the list
// of positions cannot be allocated. Statuses:
//   0      done (with or without rows deleted);
//   1001   the row statuses or slacks, or the row flags could not be
//          allocated: nothing deleted; or the list of cuts for the pool could
//          not be allocated: the rows are deleted, the counters and the
//          active list follow them, no cut reaches the pool, no re-solve;
//   1002, 1004  no environment; missing records, problem or purge record;
//   the status of reading the basis or slacks (nothing deleted), of the row
//   deletion (nothing deleted), of the pool insertion or of the list update
//   (rows deleted, no re-solve), or of the re-solve.
// Whenever rows were deleted, the active list and the per-type counters
// follow them before any later step can fail.
int mipnodelp_purge_cut_rows(Environment *env, Problem *work, Problem *node_lp, MipLpContext *ctx,
                             CutRowPurge *purge);
