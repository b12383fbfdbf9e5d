// Strong branching: for each candidate column of an LP that has just been
// solved to optimality, the objective of its down branch (upper bound lowered
// to the floor of its value) and of its up branch (lower bound raised to the
// ceiling), each a short dual simplex run from the optimal basis with an
// iteration limit.
//
// Every trial starts from the saved optimal factor (restored by copy, never
// refactorized), the saved solution record, the saved dual steepest-edge
// weights and signed costs. The problem leaves a call as it came: bounds,
// right-hand sides, objective constant, factor, basis, status and parameters;
// the start record is the base basis again.
//
// The exported strong-branching function reaches strong_branch_run through
// the LP driver (lp/optimizer_entries.h), on a team of threads when the caller is
// not inside one. With idle workers the candidates are split into contiguous
// blocks, one per child environment, each worked on a private copy of the
// problem; the results are joined in thread order.
#pragma once
#include <cstdint>

#include "simplex/common/records.h"

struct Stopwatch;
struct SosBranchData;
struct IndicatorData;

// Value of a branch that is infeasible (times the objective sense), and of a
// candidate that is not basic (times minus the sense).
constexpr double SB_INFEASIBLE_VALUE = 1e75;
constexpr double SB_NOT_BRANCHABLE_VALUE = 1e20;

// The dual simplex entry of the LP driver (entry_dual_simplex) that solves the
// problem before the trials and a thread's copy without a solution; the
// driver passes it in.
using StrongBranchSolve = int (*)(Environment *env, Problem *lp, Stopwatch *sw);

// The core of the exported function: count candidates (column indices), down
// and up objective values out, iteration limit per trial. Optimizes the
// problem with the dual simplex (solve) first. 0 or an error status.
int strong_branch_run(Environment *env, Problem *lp, const int32_t *candidates, int32_t count, double *down,
                      double *up, int64_t iteration_limit, StrongBranchSolve solve);

// The trials on one problem, sequentially, in candidate order, down before
// up. The problem must hold an optimal basis (1252 otherwise). iterations
// (may be null) receives the dual simplex iterations of all runs.
int strong_branch_loop(Environment *env, Problem *lp, const int32_t *candidates, int32_t count, double *down,
                       double *up, int64_t iteration_limit, int64_t *iterations);

// The candidates spread over up to `threads` child environments (created when
// the environment has none), each with its own copy of the problem.
int strong_branch_parallel(Environment *env, Problem *lp, const int32_t *candidates, int32_t count, double *down,
                           double *up, int64_t iteration_limit, int32_t threads, int64_t *iterations,
                           StrongBranchSolve solve);

// The time and deterministic time left to env's innermost limits (1e75:
// none), for the limits each thread of a team runs under.
void strong_branch_limits_left(Environment *env, double *seconds, double *dettime);

// Block of thread i of n over c candidates: [*begin, *end).
void strong_branch_block(int32_t c, int32_t n, int32_t i, int32_t *begin, int32_t *end);

// The value a trial with a cut-off writes: with k the smallest power of ten
// (k >= 1) not below |base|, sense x 1e5 x k, lowered to just above the upper
// objective limit (minimization) or raised to just below the lower one
// (maximization) when the limit is tighter.
double strong_branch_cutoff(double base, int32_t sense, double objllim, double objulim);

// ---------------------------------------------------------------------------
// MIP mode: branching and cut generation.
//
// Column candidates get status outputs besides their values: -1 not
// evaluated (value: the base objective), 2147483647 not branchable,
// infeasible, stopped at the cut-off or at the iteration limit, else the
// number of fractional integer columns of the trial's optimal solution (or,
// when there are none, of violated special ordered sets). A candidate can be
// settled without a trial when another trial's solution already lies in its
// branch, skipped when its estimated score cannot beat the best, and the
// loop stops after `lookahead` evaluated candidates without a better score
// (2100000000: never) or when both branches of a candidate reach the
// cut-off. Values of branches not yet known while the loop runs are
// sense x 1e75.

// Status of a branch that was not evaluated, and of one that was but whose
// trial did not end optimal (or was not needed).
constexpr int32_t SB_STATUS_NOT_EVALUATED = -1;
constexpr int32_t SB_STATUS_NO_COUNT = 2147483647;
constexpr int32_t SB_LOOKAHEAD_NEVER = 2100000000;

// A list of bound changes the MIP services fill: count entries of index,
// letter ('L' lower, 'U' upper, 'B' both) and value (user units), capacity
// entries allocated by the caller.
struct SbBoundChanges {
  int32_t count;
  int32_t capacity;
  int32_t *index;
  char *letter;
  double *value;
};

// What strong branching needs from the MIP, installed by the MIP's branching
// when the library loads (mip/branch/strong_branching.cpp). Unset entries mean: no
// dual solve before the trials (the problem must already hold an optimal
// basis), no fractional count (status 2147483647), no violated sets, no set
// members, no set children, no column with indicator constraints and no
// implied bound changes.
struct StrongBranchMipServices {
  // Optimizes the problem with the dual simplex before the trials, and a
  // thread's copy that came without a solution.
  StrongBranchSolve solve;
  // Fractional integer columns of lp's current solution under the tolerance.
  void (*count_fractional)(Environment *env, const Problem *lp, const char *ctype, int within_bounds,
                           int32_t *count, double *sum, double tolerance, int32_t *list, double *fracs);
  // Violated sets of the solution x (user units, one per column).
  int (*sos_infeasibility)(Environment *env, const Problem *lp, const SosBranchData *sos, const double *x,
                           double tolerance, int within_bounds, int32_t *count, double *sum);
  // Marks (1) the columns of lp that belong to a set; ncols entries.
  void (*sos_mark_members)(const SosBranchData *sos, int32_t ncols, char *marks);
  // The bounds of the left ('L') or right ('R') child of a set split at a
  // position, appended to out. 0 or a status.
  int (*sos_child_bounds)(Environment *env, const Problem *lp, const SosBranchData *sos, int32_t set,
                          int64_t split, char side, SbBoundChanges *out);
  // 1 when column j is used by an indicator constraint.
  int (*ind_column_used)(const IndicatorData *ind, int32_t j);
  // The bound changes implied by fixing column j at value (0 or 1) through
  // the indicator constraints, appended to out; marks: one zero entry per
  // column, left zero. 0 or a status.
  int (*ind_implied_bound_changes)(Environment *env, const Problem *lp, const IndicatorData *ind, int32_t j,
                                   double value, int32_t *marks, SbBoundChanges *out);
};
extern StrongBranchMipServices strong_branch_mip_services;

// Strong branching for the MIP: count column candidates with down and up
// values and statuses out (statuses may be null: plain values), direction
// hints per candidate ('D' down first, 'U' up first, 'B' both trials always,
// other: free; may be null), an iteration limit per trial, the look-ahead,
// relax_limits (1: the objective limits are off during the trials), threads
// (lowered to the idle workers plus one) and the iterations of all runs out
// (may be null). The problem is optimized with the dual simplex first; it
// leaves the call as it came. 0, 1001, 1252 (no optimal basis), 1261
// (superbasic values), 1263, 1266, 1270, -1201 (candidate out of range,
// reported) or the status of a called operation.
int strong_branch_mip(Environment *env, Problem *lp, const SosBranchData *sos, const IndicatorData *ind,
                      const char *ctype, const int32_t *candidates, double tolerance, int32_t count, double *down,
                      double *up, int32_t *down_status, int32_t *up_status, const char *hints,
                      int64_t iteration_limit, int32_t lookahead, int32_t relax_limits, int32_t threads,
                      int64_t *iterations);

// Strong branching of special ordered sets: count set candidates (set index
// and split position each) with the objective of the L child (the members
// left of the split fixed at zero) in left and of the R child (the members
// at and right of it) in right, statuses as for columns (may be null), an
// iteration limit per trial, relax_limits as above and threads used as
// given (each thread takes a block of the candidates, thread i of n the
// block n - 1 - i). Every candidate is evaluated; a child whose fixings
// cross a bound is infeasible without a solve. The children's fixings come
// from sos_child_bounds. The problem is optimized with the dual simplex
// first and leaves the call as it came. 0, 1001, 1003 (negative count),
// 1004, 1252, 1261, 1263, 1266, 1270 or the status of a called operation.
int strong_branch_mip_ext(Environment *env, Problem *lp, const SosBranchData *sos, const IndicatorData *ind,
                          const char *ctype, double tolerance, const int32_t *sets, const int64_t *splits,
                          int32_t count, double *left, double *right, int32_t *left_status, int32_t *right_status,
                          int64_t iteration_limit, int32_t relax_limits, int32_t threads);

// ---------------------------------------------------------------------------
// Node problems with a quadratic objective. Their trials belong to the QP
// simplex, a higher layer: it installs its entry here when the library
// loads. Unset, the MIP forms answer 1018 for such a problem, as the
// exported strong-branching function always does.

// One strong-branching run on a QP node: column candidates (count entries)
// with down and up estimates out and, optional, the fractional counts of
// each child; set candidates (sos_count entries of set index and split
// position) with their estimates and optional counts; the iteration limit of
// one child, the look-ahead, relax_limits as above and the iterations of
// all child solves out (optional).
struct StrongBranchQpRequest {
  const SosBranchData *sos;
  const IndicatorData *ind;  // none is supported yet: a request with it is refused
  const char *ctype;
  const int32_t *candidates;
  int32_t count;
  double tolerance;
  double *down, *up;
  int32_t *down_count, *up_count;
  const int32_t *sos_sets;
  const int64_t *sos_splits;
  int32_t sos_count;
  double *sos_down, *sos_up;
  int32_t *sos_down_count, *sos_up_count;
  int64_t iteration_limit;
  int32_t lookahead;
  int32_t relax_limits;
  int64_t *iterations;
  int32_t threads;  // column candidates spread over this many child environments (1: the calling thread)
};
struct StrongBranchQpServices {
  int (*run)(Environment *env, Problem *qp, const StrongBranchQpRequest *req);
};
extern StrongBranchQpServices strong_branch_qp_services;
