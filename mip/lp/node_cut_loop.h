// The node cut loop: after a node LP was solved and found fractional, cuts
// are separated family by family, each family's new cuts are tried on the LP
// before they are kept, kept cuts become rows of the node LP through the
// run's cut-pool set, and the LP is re-solved and classified, round after
// round while the LP stays fractional and the re-solve did work.
//
// Node LP outcome codes (the same everywhere in the MIP):
//   0 integer feasible, 1 infeasible, 2 cut off, 3 not solved, 4 fractional.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipSolveRecord;
struct MipData;
struct MipLpContext;
struct MipWorker;
struct BbNode;
struct CutKernelWork;

enum : int32_t {
  MIP_NODE_INTEGRAL = 0,
  MIP_NODE_INFEASIBLE = 1,
  MIP_NODE_CUTOFF = 2,
  MIP_NODE_NOT_SOLVED = 3,
  MIP_NODE_FRACTIONAL = 4,
};

// Hidden parameters the loop reads.

// Services of higher layers the loop calls, installed by their owners. Each
// one unset behaves as stated.
struct MipNodeCutHooks {
  // Classifies the node LP as it stands (outcome codes above); the cutoff is
  // the run's. Unset: from the LP's solution status and the control record's
  // fractional count (infeasible 1, objective limit 2, optimal 0 or 4, else 3).
  int (*classify)(Environment *env, MipSolveRecord *solve, Problem *lp, MipData *mip, MipLpContext *ctx,
                  int32_t *outcome);
  // The user's cut callback in context `where` (106 in a round, 114 when the
  // round found nothing): cuts it put into the pool, local cuts and their
  // nonzeros, and whether to stop separating. Unset: nothing added.
  int (*cut_callback)(Environment *env, MipSolveRecord *solve, Problem *lp, MipData *mip, MipLpContext *ctx,
                      int32_t thread, int32_t where, int32_t *pool_cuts, int32_t *local_cuts,
                      int64_t *local_nonzeros, int32_t *stop);
  // Finds the node's local implications; *found their number. Unset: the
  // useful implications of the node (mipdata_local_impl_useful_count).
  int (*local_implications)(Environment *env, MipSolveRecord *solve, Problem *lp, MipData *mip, int32_t *found);
  // Turns the node's new local implications into implication rows of the
  // node LP, re-solving and classifying as it goes (*outcome in and out),
  // and empties the list; *rows the rows it added. Unset: the control
  // record's candidates become rows (mipdata_local_impl_update_rows) and the
  // loop's next re-solve classifies the LP.
  int (*implication_rows)(Environment *env, MipSolveRecord *solve, Problem *lp, MipData *mip, MipLpContext *ctx,
                          int32_t *outcome, int32_t *rows);
  // The run records' decayed node-growth average (1e75 while fewer than five
  // nodes are recorded). Unset: 1e75.
  double (*growth_average)(Environment *env, MipSolveRecord *solve);
  // The smaller of the average down and up pseudo-costs. Unset: 0.
  double (*pseudocost_min_average)(Environment *env, MipSolveRecord *solve);
  // Makes the cut kernel of one family search, borrowing the solve record's
  // row copy, and frees it. Unset: the separators get no kernel.
  int (*kernel_create)(CutKernelWork **out, Problem *presolved, Problem *node_lp, MipSolveRecord *solve);
  void (*kernel_free)(CutKernelWork **kernel);
};

extern MipNodeCutHooks mip_node_cut_hooks;

// The loop on worker w's node LP, MIP data, solve record and LP context.
// Called with *outcome 4 after the node LP was solved; lp_alg is
// the MipLpAlgorithm code of the re-solves; *iterations and *obj are the
// node's iteration counter and LP objective, updated by every solve. On
// return the LP holds the kept cuts, *outcome the last classification and
// *obj the last LP value. Without a run cut-pool set or with
// ZRV_PARAM_CUTPASS -1 no family is separated. 0, 1001, or the status of a
// failing solve, row change, pool operation or callback (the loop stops at
// the first failure). 1009 without a MIP problem, whose solution-pool
// filters the loop reads.
int mip_node_cut_loop(MipWorker *w, BbNode *node, int32_t allow_separation, int32_t lp_alg, int64_t *iterations,
                      double *obj, int32_t *outcome);

// 1 when the last round made progress: the objective rose by more than
// t = 5e-4 (|p| + |q| + 1) (raised by the pseudo-cost average under hidden
// 2141 above 2 or the special MIR rule), or the integer infeasibility count
// fell by more than 9 (hidden 2141 at most 2), or the previous outcome was 0.
int mip_cut_progress_test(Environment *env, MipSolveRecord *solve, int32_t special_mir, int32_t prev_outcome,
                          int32_t prev_infeasible, int32_t infeasible, double prev_obj, double obj);

// Sets the family's bit in *mask when the thread's node count is a multiple
// of failures[family] / 10 + 1 (the node loop passes its solve record's
// processed-node count, the thread's own in a worker copy).
void mip_cut_family_frequency_test(int64_t node_count, const int64_t *failures, int32_t family, uint32_t *mask);

// Nonzeros of a problem's matrix (the sum of the column lengths; columns
// keep spare room, so the end of the last column is no count), 0 without
// columns.
int64_t lp_nonzero_count(const Problem *lp);
